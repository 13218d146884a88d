// Expressions reach fields and area state through the work-area manager.
// The binder is installed when the manager first comes to life, which is
// before any table can be open.
#include <memory>

#include "runtime/field_binding.h"
#include "runtime/workarea.h"

namespace rt {

namespace {

class WorkAreaBinder final : public FieldBinder {
public:
    std::optional<Value> getField(std::string_view alias, std::string_view name) override {
        WorkArea* wa = pick(alias);
        if (!wa) return std::nullopt;
        const int pos = wa->fieldPos(name);
        if (pos == 0) return std::nullopt;
        return wa->getValue(pos);
    }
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
    bool selectArea(int area) override { return area >= 1 && area <= kMaxAreas && workAreas().select(area); }
    std::string aliasOf(int area) override { return aliasName(area); }
    bool deleted() override { return isDeleted(); }
    std::int64_t recNo() override { return rt::recNo(); }
    std::int64_t lastRec() override { return rt::lastRec(); }
    bool eof() override { return isEof(); }
    bool bof() override { return isBof(); }
    bool found() override { return isFound(); }

private:
    static WorkArea* pick(std::string_view alias) {
        return alias.empty() ? workAreas().area() : workAreas().byAlias(alias);
    }
};

}  // namespace

void installWorkAreaBinder() { setFieldBinder(std::make_shared<WorkAreaBinder>()); }

}  // namespace rt
