// SPDX-License-Identifier: MIT
#include "json.h"

#include <cstdio>

namespace kestravo::tool {

// Builds JSON text by joining strings that are already encoded. JsonString escapes a text piece by
// piece, stepping by the length Utf8SequenceLength returns, and the Add overloads turn their value
// into JSON and pass it to AddJson, which encodes the key. fields_ therefore holds finished text,
// and Lines, Document and Inline add only separators and layout. Fields keep the order of the
// calls, and a repeated key is stored twice.
size_t Utf8SequenceLength(std::string_view text) {
    if (text.empty()) return 0;
    const auto byte = [&text](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return 1;
    // The range of the second byte depends on the first: no overlong forms,
    // no surrogates (U+D800..U+DFFF), nothing beyond U+10FFFF.
    size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;
    // C0 and C1 are left out because they could only spell characters below 0x80, which take one
    // byte.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // E0 A0 80 is U+0800, the first character that needs three bytes; a lower second byte
        // would be overlong.
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    // Must come before the reads below, which would otherwise run past a sequence cut off at the
    // end.
    if (text.size() < length) return 0;
    if (byte(1) < low || byte(1) > high) return 0;
    for (size_t i = 2; i < length; ++i)
        if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
    return length;
}

std::string JsonString(std::string_view text) {
    std::string out = "\"";
    while (!text.empty()) {
        const char c = text.front();
        size_t step = 1;
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                // The cast keeps bytes from 0x80 up out of this branch where char is signed.
                if (static_cast<unsigned char>(c) < 0x20) {
                    char escape[8];
                    std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
                    out += escape;
                } else if (const size_t length = Utf8SequenceLength(text); length == 0) {
                    // step stays 1, so scanning resumes at the next byte: the cut-off pair E2 82
                    // gives two escapes.
                    out += "\\ufffd";
                } else {
                    out.append(text.substr(0, length));
                    step = length;
                }
        }
        text.remove_prefix(step);
    }
    out += '"';
    return out;
}

JsonObject& JsonObject::Add(std::string_view key, std::string_view text) {
    return AddJson(key, JsonString(text));
}

JsonObject& JsonObject::Add(std::string_view key, int64_t number) {
    return AddJson(key, std::to_string(number));
}

JsonObject& JsonObject::Add(std::string_view key, bool truth) {
    return AddJson(key, truth ? "true" : "false");
}

JsonObject& JsonObject::Add(std::string_view key, const std::optional<std::string>& text) {
    return AddJson(key, text ? JsonString(*text) : "null");
}

JsonObject& JsonObject::Add(std::string_view key, const std::optional<int64_t>& number) {
    return AddJson(key, number ? std::to_string(*number) : "null");
}

JsonObject& JsonObject::AddJson(std::string_view key, std::string json) {
    fields_.emplace_back(JsonString(key), std::move(json));
    return *this;
}

std::vector<std::string> JsonObject::Lines() const {
    std::vector<std::string> lines;
    for (const auto& [key, value] : fields_) lines.push_back("  " + key + ": " + value);
    return lines;
}

std::string JsonObject::Document() const {
    std::string text = "{\n  \"schema\": " + std::to_string(kJsonSchema);
    // The schema line is there even without fields, so each field can start with a comma.
    for (const std::string& line : Lines()) text += ",\n" + line;
    return text + "\n}\n";
}

std::string JsonObject::Inline() const {
    std::string text = "{";
    // Size 1 means only the brace is there, so the first field gets no comma.
    for (const auto& [key, value] : fields_) text += (text.size() > 1 ? ", " : "") + key + ": " + value;
    return text + "}";
}

std::string JsonArray(const std::vector<JsonObject>& items) {
    if (items.empty()) return "[]";
    std::string text = "[";
    for (size_t i = 0; i < items.size(); ++i)
        text += (i == 0 ? "\n    " : ",\n    ") + items[i].Inline();
    return text + "\n  ]";
}

}  // namespace kestravo::tool
