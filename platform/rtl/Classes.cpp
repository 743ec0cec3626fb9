// Ownership and the class registry. An owner destroys its components in the
// reverse order of their creation; a component destroyed on its own first
// leaves its owner, which is told so through Notification.
#include "Classes.h"

#include <algorithm>
#include <map>

namespace {

std::map<String, TComponentFactory>& ClassRegistry() {
    static std::map<String, TComponentFactory> registry;
    return registry;
}

}  // namespace

std::int64_t TPropertyValue::AsInteger(const String& property) const {
    if (kind != Kind::Integer) RaiseInvalidPropertyValue(property);
    return integer;
}

const String& TPropertyValue::AsText(const String& property) const {
    if (kind != Kind::Text) RaiseInvalidPropertyValue(property);
    return text;
}

const String& TPropertyValue::AsIdentifier(const String& property) const {
    if (kind != Kind::Identifier) RaiseInvalidPropertyValue(property);
    return text;
}

const std::vector<String>& TPropertyValue::AsSet(const String& property) const {
    if (kind != Kind::Set) RaiseInvalidPropertyValue(property);
    return items;
}

TComponent::TComponent(TComponent* owner) : owner_(owner) {
    if (owner_) {
        owner_->components_.push_back(this);
        owner_->Notification(this, TOperation::opInsert);
    }
}

TComponent::~TComponent() {
    DestroyComponents();
    if (owner_) {
        auto& siblings = owner_->components_;
        siblings.erase(std::find(siblings.begin(), siblings.end(), this));
        owner_->Notification(this, TOperation::opRemove);
    }
}

void TComponent::operator delete(TComponent* component, std::destroying_delete_t) {
    component->DestroyComponents();
    component->~TComponent();  // virtual: the whole object
    ::operator delete(component);
}

// In the destructor this finds nothing left for a component that was
// deleted; it matters for one that ends with its scope.
void TComponent::DestroyComponents() {
    while (!components_.empty()) delete components_.back();
}

// A component knows no properties of its own but its name, which layouts set
// through the object header rather than as a property.
void TComponent::SetProperty(const String& name, const TPropertyValue&) {
    throw Exception(u"Unknown property " + name);
}

void TComponent::Notification(TComponent*, TOperation) {}

void RaiseInvalidPropertyValue(const String& property) {
    throw Exception(u"Invalid value for property " + property);
}

void RegisterComponentClass(const String& className, TComponentFactory factory) {
    ClassRegistry()[className] = factory;
}

TComponentFactory FindComponentClass(const String& className) {
    const auto found = ClassRegistry().find(className);
    if (found == ClassRegistry().end()) throw Exception(u"Class " + className + u" not found");
    return found->second;
}
