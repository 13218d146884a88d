// Expressions reach fields and area state through the work-area manager.
// The binder is installed when the manager first comes to life, which is
// before any table can be open.
#include <map>
#include <memory>

#include "runtime/field_binding.h"
#include "runtime/workarea.h"

namespace rt {

namespace {

class WorkAreaBinder final : public FieldBinder {
public:
    // nullopt when the area or the field is unknown, so the caller decides how to report the name.
    std::optional<Value> getField(std::string_view alias, std::string_view name) override {
        WorkArea* wa = pick(alias);
        if (!wa) return std::nullopt;
        const int pos = wa->fieldPos(name);
        if (pos == 0) return std::nullopt;
        return wa->getValue(pos);
    }
    // The result of putValue is not passed on: once the field exists, the answer is true.
    bool putField(std::string_view alias, std::string_view name, const Value& value) override {
        WorkArea* wa = pick(alias);
        if (!wa) return false;
        const int pos = wa->fieldPos(name);
        if (pos == 0) return false;
        wa->putValue(pos, value);
        return true;
    }
    bool hasAlias(std::string_view alias) override { return workAreas().areaOfAlias(alias) != 0; }
    int currentArea() override { return workAreas().current(); }
    int areaOf(std::string_view alias) override { return workAreas().areaOfAlias(alias); }
    // The range test comes first because select(0) would pick the lowest free area instead of
    // failing.
    bool selectArea(int area) override { return area >= 1 && area <= kMaxAreas && workAreas().select(area); }
    std::string aliasOf(int area) override { return aliasName(area); }
    bool deleted() override { return isDeleted(); }
    std::int64_t recNo() override { return rt::recNo(); }
    std::int64_t lastRec() override { return rt::lastRec(); }
    bool eof() override { return isEof(); }
    bool bof() override { return isBof(); }
    bool found() override { return isFound(); }

private:
    // An empty alias means the current area.
    static WorkArea* pick(std::string_view alias) {
        return alias.empty() ? workAreas().area() : workAreas().byAlias(alias);
    }
};

}  // namespace

// Sits in front of the binder that was in force and forwards to it everything it does not answer
// itself.
class RowValuesBinding::Binder final : public FieldBinder {
public:
    Binder(int area, const std::vector<std::string>& names, std::shared_ptr<FieldBinder> next)
        : area_(area), next_(std::move(next)) {
        // Lookups are exact and case-sensitive, so names must arrive in the form the expressions
        // use; with a duplicate name, emplace keeps the first position.
        for (std::size_t i = 0; i < names.size(); ++i) index_.emplace(names[i], i);
    }
    const std::vector<Value>* values = nullptr;

    // Answers from the values only while they are in use, with no alias given, and while the bound
    // area is still current; a name past the end of the values goes on to the next binder.
    std::optional<Value> getField(std::string_view alias, std::string_view name) override {
        if (values && alias.empty() && workAreas().current() == area_)
            if (auto it = index_.find(name); it != index_.end() && it->second < values->size())
                return (*values)[it->second];
        return next_->getField(alias, name);
    }
    bool putField(std::string_view alias, std::string_view name, const Value& value) override {
        return next_->putField(alias, name, value);
    }
    bool hasAlias(std::string_view alias) override { return next_->hasAlias(alias); }
    int currentArea() override { return next_->currentArea(); }
    int areaOf(std::string_view alias) override { return next_->areaOf(alias); }
    bool selectArea(int area) override { return next_->selectArea(area); }
    std::string aliasOf(int area) override { return next_->aliasOf(area); }
    bool deleted() override { return next_->deleted(); }
    std::int64_t recNo() override { return next_->recNo(); }
    std::int64_t lastRec() override { return next_->lastRec(); }
    bool eof() override { return next_->eof(); }
    bool bof() override { return next_->bof(); }
    bool found() override { return next_->found(); }

private:
    int area_;
    std::shared_ptr<FieldBinder> next_;
    std::map<std::string, std::size_t, std::less<>> index_;
};

// setFieldBinder answers the binder it replaces, so installing nullptr and putting it straight
// back reads the binder in force.
RowValuesBinding::RowValuesBinding(int area, const std::vector<std::string>& names) {
    // The binder in force now: the first setFieldBinder answers it.
    previous_ = setFieldBinder(nullptr);
    setFieldBinder(previous_);
    binder_ = std::make_shared<Binder>(area, names, previous_);
    setFieldBinder(binder_);
}

// Restores the binder that was in force at construction, so bindings that overlap must end in
// reverse order.
RowValuesBinding::~RowValuesBinding() { setFieldBinder(previous_); }

// Only the address is kept: the vector must outlive the binding until release() or the next use().
void RowValuesBinding::use(const std::vector<Value>& values) { binder_->values = &values; }

void RowValuesBinding::release() { binder_->values = nullptr; }

// Replaces whatever binder is installed, including one a test put in place.
void installWorkAreaBinder() { setFieldBinder(std::make_shared<WorkAreaBinder>()); }

}  // namespace rt
