// SPDX-License-Identifier: MIT
// The JSON the debug adapter reads and writes: one value type, a reader that refuses what is not JSON
// (with a bound on nesting, so no input can exhaust the stack) and a writer of compact text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qel::dap {

enum class TJsonKind : uint8_t { Null, Bool, Number, String, Array, Object };

struct TJson {
    TJsonKind Kind = TJsonKind::Null;
    bool Bool = false;
    double Number = 0;
    std::string String;
    std::vector<TJson> Items;                          // an array's values
    std::vector<std::pair<std::string, TJson>> Fields; // an object's members, in order

    TJson() = default;
    TJson(bool b) : Kind(TJsonKind::Bool), Bool(b) {}
    TJson(int n) : Kind(TJsonKind::Number), Number(n) {}
    TJson(int64_t n) : Kind(TJsonKind::Number), Number(double(n)) {}
    TJson(uint64_t n) : Kind(TJsonKind::Number), Number(double(n)) {}
    TJson(double n) : Kind(TJsonKind::Number), Number(n) {}
    TJson(const char* s) : Kind(TJsonKind::String), String(s) {}
    TJson(std::string s) : Kind(TJsonKind::String), String(std::move(s)) {}
    TJson(std::string_view s) : Kind(TJsonKind::String), String(s) {}

    static TJson Object() {
        TJson j;
        j.Kind = TJsonKind::Object;
        return j;
    }
    static TJson Array() {
        TJson j;
        j.Kind = TJsonKind::Array;
        return j;
    }

    // An object's member, or nothing.
    const TJson* Find(std::string_view key) const;
    // Sets an object's member (replacing one of that name); returns *this for chains.
    TJson& Set(std::string key, TJson value);
    TJson& Push(TJson value);

    bool IsString() const { return Kind == TJsonKind::String; }
    bool IsNumber() const { return Kind == TJsonKind::Number; }
    bool IsObject() const { return Kind == TJsonKind::Object; }
    bool IsArray() const { return Kind == TJsonKind::Array; }
};

// A member read with a default when it is missing or of another kind.
std::string TextOf(const TJson& object, std::string_view key, std::string_view otherwise = {});
double NumberOf(const TJson& object, std::string_view key, double otherwise = 0);
bool FlagOf(const TJson& object, std::string_view key, bool otherwise = false);

constexpr int MaxJsonDepth = 64;

// Reads one JSON text (whitespace around it allowed); false and the reason, with its byte offset.
bool ParseJson(std::string_view text, TJson& value, std::string& error);
std::string WriteJson(const TJson& value);

} // namespace qel::dap
