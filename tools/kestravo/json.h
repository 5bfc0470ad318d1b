// SPDX-License-Identifier: MIT
// The few pieces of JSON the tool writes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestravo::tool {

// text as a JSON string literal, quotes included, valid JSON for any bytes.
// Quotes, backslashes and control characters are escaped; well-formed UTF-8
// passes unchanged, so that UTF-8 names stay readable; every byte that is
// not part of well-formed UTF-8 (a name in another character set) becomes
// the replacement character U+FFFD, written as the escape \ufffd.
std::string JsonString(std::string_view text);

// The length of the well-formed UTF-8 sequence at the start of text (1 to
// 4), or 0 when its first byte does not start one.
size_t Utf8SequenceLength(std::string_view text);

// The version of the documents --json prints, their "schema" field: it
// grows when a field changes its meaning or goes away (new fields may be
// added within one version).
inline constexpr int kJsonSchema = 1;

// A JSON object built field by field, in the order given; written as a
// document of one field a line, or on one line (inside an array).
class JsonObject {
public:
    JsonObject& Add(std::string_view key, std::string_view text);
    JsonObject& Add(std::string_view key, const char* text) { return Add(key, std::string_view(text)); }
    JsonObject& Add(std::string_view key, const std::string& text) {
        return Add(key, std::string_view(text));
    }
    JsonObject& Add(std::string_view key, int64_t number);
    JsonObject& Add(std::string_view key, bool truth);
    // text or number, or null when there is none.
    JsonObject& Add(std::string_view key, const std::optional<std::string>& text);
    JsonObject& Add(std::string_view key, const std::optional<int64_t>& number);
    // A value already written as JSON (an array, an object).
    JsonObject& AddJson(std::string_view key, std::string json);

    // "{\n  \"key\": value,\n ...\n}\n", with the schema field first.
    std::string Document() const;
    // The fields as lines of a document, each indented by two blanks and
    // without a separator.
    std::vector<std::string> Lines() const;
    // {"key": value, ...}
    std::string Inline() const;

private:
    std::vector<std::pair<std::string, std::string>> fields_;
};

// A JSON array of inline objects, one a line, indented for a field of a
// document: "[]" when empty.
std::string JsonArray(const std::vector<JsonObject>& items);

}  // namespace kestravo::tool
