#pragma once
// How expressions reach the tables: fields of work areas and the state of
// the current work area (DELETED(), RECNO(), EOF() ...).
//
// The table run-time implements FieldBinder once and installs it at start
// with setFieldBinder(); expressions and the built-in functions call only
// this interface.  Until then the default binder answers as the run-time
// does with no table in use: no fields, no aliases, EOF() and BOF() true,
// RECNO() 0.
//
// In every call an empty `alias` means the current work area.  Aliases and
// field names arrive upper-cased.  A binder may raise its own run-time
// errors (a closed area, a locked record); the expression layer raises the
// "variable does not exist" / "alias does not exist" errors itself when the
// binder answers that there is no such field or alias.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/value.h"

namespace rt {

class FieldBinder {
public:
    virtual ~FieldBinder() = default;

    // --- Fields --------------------------------------------------------------
    // The field's value, or nullopt when the area has no field of that name
    // (for a bare name the expression then looks for a named value).  With
    // no table in the current area this answers nullopt rather than
    // raising: bare names must still reach the named values then.
    virtual std::optional<Value> getField(std::string_view alias, std::string_view name) {
        (void)alias;
        (void)name;
        return std::nullopt;
    }
    // Writes a field of the current record; false when there is no such field.
    virtual bool putField(std::string_view alias, std::string_view name, const Value& value) {
        (void)alias;
        (void)name;
        (void)value;
        return false;
    }
    // True when a work area of that alias is in use.
    virtual bool hasAlias(std::string_view alias) {
        (void)alias;
        return false;
    }

    // --- Work areas ----------------------------------------------------------
    // SELECT(): the current area's number; SELECT(alias): that alias's
    // number, 0 when not in use.
    virtual int currentArea() { return 0; }
    virtual int areaOf(std::string_view alias) {
        (void)alias;
        return 0;
    }
    // Makes an area current (alias->(expr) selects and restores); false
    // when the number names no area in use.
    virtual bool selectArea(int area) {
        (void)area;
        return false;
    }
    // ALIAS(n): the alias of area n; 0 = the current one; "" when unused.
    virtual std::string aliasOf(int area) {
        (void)area;
        return {};
    }

    // --- State of the current area --------------------------------------------
    virtual bool deleted() { return false; }
    virtual std::int64_t recNo() { return 0; }
    virtual std::int64_t lastRec() { return 0; }
    virtual bool eof() { return true; }
    virtual bool bof() { return true; }
    virtual bool found() { return false; }
};

// The binder in force (never null).
FieldBinder& fieldBinder();
// Installs a binder; returns the previous one.  nullptr restores the default.
std::shared_ptr<FieldBinder> setFieldBinder(std::shared_ptr<FieldBinder> binder);

}  // namespace rt
