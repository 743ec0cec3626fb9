// A small JSON reader for the simulator's scripts: the whole of RFC 8259
// (objects, arrays, strings with every escape, numbers, true, false, null),
// with no I/O and no dependency. Strings come out as UTF-8. Two members of
// one object with the same name, nesting deeper than kMaxJsonDepth and anything
// after the value but blanks are errors. An error says where it was found:
// line and column (from 1, counted in bytes), and the number of the entry of
// the outermost array that it lies in, when it lies in one.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace devicesim {

struct JsonMember;

struct JsonValue {
    enum class Kind { Null, Bool, Number, String, Array, Object };
    Kind kind = Kind::Null;
    bool boolean = false;
    double number = 0.0;
    std::string text;                                         // String
    std::vector<JsonValue> items;                             // Array
    std::vector<JsonMember> members;                          // Object, in the order written

    // The member of that name, or nullptr.
    const JsonValue* Find(std::string_view name) const;
};

struct JsonMember {
    std::string name;
    JsonValue value;
};

class JsonError : public std::runtime_error {
public:
    JsonError(const std::string& problem, std::size_t line, std::size_t column, std::size_t entry)
        : std::runtime_error(problem), line(line), column(column), entry(entry) {}
    std::size_t line, column;
    std::size_t entry;  // from 1; 0 when the error is not inside the outermost array's entries
};

inline constexpr int kMaxJsonDepth = 64;

// Throws JsonError.
JsonValue ParseJson(std::string_view text);

}  // namespace devicesim
