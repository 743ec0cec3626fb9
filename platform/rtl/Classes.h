// Components: objects that belong to an owner, which destroys them with
// itself, and that a window layout can create by class name and configure by
// property name. Components are made with new; deleting one destroys what
// it owns first, while the whole component, derived part and all, stands.
// One that ends with its scope destroys what it owns only after its derived
// part is gone; forms, whose components reach their derived part, cannot be
// made so (Forms.h).
#pragma once

#include <cstdint>
#include <new>
#include <vector>

#include "SysUtils.h"

class TObject {
public:
    virtual ~TObject() = default;
};

// One property value as a layout states it: 24, 'Connect', bsSingle or
// [biSystemMenu, biHelp].
struct TPropertyValue {
    enum class Kind { Integer, Text, Identifier, Set };
    Kind kind = Kind::Integer;
    std::int64_t integer = 0;
    String text;               // Text and Identifier
    std::vector<String> items; // Set

    std::int64_t AsInteger(const String& property) const;
    const String& AsText(const String& property) const;
    const String& AsIdentifier(const String& property) const;
    const std::vector<String>& AsSet(const String& property) const;
};

enum class TOperation { opInsert, opRemove };

class TComponent : public TObject {
public:
    explicit TComponent(TComponent* owner);
    ~TComponent() override;
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    TComponent* Owner() const { return owner_; }
    const String& Name() const { return name_; }
    void SetName(String name) { name_ = std::move(name); }
    const std::vector<TComponent*>& Components() const { return components_; }
    // Destroys the owned components, the last made first.
    void DestroyComponents();

    virtual void SetProperty(const String& name, const TPropertyValue& value);

    // Every delete of a component comes here in place of the destructor: the
    // owned components go first, so that the notifications of their removal
    // reach the owner's own overrides and fields, not a half-destroyed
    // object; then the destructors run, most derived first.
    void operator delete(TComponent* component, std::destroying_delete_t);

protected:
    virtual void Notification(TComponent* component, TOperation operation);

private:
    TComponent* owner_;
    String name_;
    std::vector<TComponent*> components_;
};

// The one error for a property value that a component cannot take.
[[noreturn]] void RaiseInvalidPropertyValue(const String& property);

// Classes that a layout may name, each with the function that makes one.
using TComponentFactory = TComponent* (*)(TComponent* owner);
void RegisterComponentClass(const String& className, TComponentFactory factory);
TComponentFactory FindComponentClass(const String& className);

template <class T>
void RegisterComponentClass() {
    RegisterComponentClass(String(T::kClassName),
                           [](TComponent* owner) -> TComponent* { return new T(owner); });
}
