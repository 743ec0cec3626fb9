// Ownership: an owner destroys what it owns while the whole owner still
// stands, so that notifications and fields of a derived owner are never
// reached after its derived part is gone.
#include <gtest/gtest.h>

#include <memory>

#include "Classes.h"

namespace {

// What the components of one test saw, kept outside them.
struct Record {
    bool ownerDerivedGone = false;  // the owner's derived destructor has run
    bool childSawOwnerGone = false;
    int removalsSeenWhileAlive = 0;  // by the owner's own Notification
};

// A component that, when destroyed, notes whether its owner's derived part
// was already gone.
class TProbe : public TComponent {
public:
    TProbe(TComponent* owner, Record& record) : TComponent(owner), record_(record) {}
    ~TProbe() override { record_.childSawOwnerGone = record_.ownerDerivedGone; }

private:
    Record& record_;
};

// An owner with a derived part, as a window with its own fields is.
class TDerivedOwner : public TComponent {
public:
    TDerivedOwner(TComponent* owner, Record& record) : TComponent(owner), record_(record) {}
    ~TDerivedOwner() override { record_.ownerDerivedGone = true; }

protected:
    void Notification(TComponent*, TOperation operation) override {
        if (operation == TOperation::opRemove) ++record_.removalsSeenWhileAlive;
    }

private:
    Record& record_;
};

TEST(Ownership, OwnedComponentsGoBeforeTheOwnersDerivedPart) {
    // Each way ends with every component destroyed.
    const struct {
        const char* how;
        void (*destroy)(TComponent* top, TDerivedOwner* owner);
    } cases[] = {
        {"delete of the owner",
         [](TComponent* top, TDerivedOwner* owner) {
             delete owner;
             delete top;
         }},
        {"delete through the base",
         [](TComponent* top, TDerivedOwner* owner) {
             delete static_cast<TComponent*>(owner);
             delete top;
         }},
        {"the owner's owner deleted", [](TComponent* top, TDerivedOwner*) { delete top; }},
        {"the owner's owner destroys its components",
         [](TComponent* top, TDerivedOwner*) {
             top->DestroyComponents();
             delete top;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        Record record;
        auto* top = new TComponent(nullptr);
        auto* owner = new TDerivedOwner(top, record);
        new TProbe(owner, record);
        new TProbe(owner, record);
        c.destroy(top, owner);
        EXPECT_TRUE(record.ownerDerivedGone);
        EXPECT_FALSE(record.childSawOwnerGone);
        EXPECT_EQ(record.removalsSeenWhileAlive, 2);
    }
}

TEST(Ownership, DestroyComponentsGoesInReverseOrderOfCreationAndLeavesTheOwner) {
    struct TNamed : TComponent {
        TNamed(TComponent* owner, std::vector<int>& order, int n)
            : TComponent(owner), order_(order), n_(n) {}
        ~TNamed() override { order_.push_back(n_); }
        std::vector<int>& order_;
        int n_;
    };
    std::vector<int> order;
    TComponent owner(nullptr);
    for (int n = 1; n <= 3; ++n) new TNamed(&owner, order, n);
    owner.DestroyComponents();
    EXPECT_EQ(order, (std::vector<int>{3, 2, 1}));
    EXPECT_TRUE(owner.Components().empty());
    new TNamed(&owner, order, 4);  // the owner goes on owning
    EXPECT_EQ(owner.Components().size(), 1u);
}

}  // namespace
