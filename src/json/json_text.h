#pragma once

#include "base/result.h"

#include <nlohmann/json_fwd.hpp>

#include <string>
#include <utility>

namespace tervak::json {

class JsonText;

// The writers of a JSON text: from a value tree (write.cpp) and straight from
// a record or a plain value (text_write.h).
JsonText to_json_text(nlohmann::ordered_json const& value);
template<class T>
Result<JsonText> json_text_of(T const& value);

// One whole JSON value as compact text: no white space, so no line break
// either. Only the writers above make one, so whoever holds it may put it into
// a script or a line as it is: no text in it can end the call or the line
// early, and nothing needs to read it again to be sure of that. A text moved
// from holds null.
class JsonText {
public:
    // The payload of an event that carries none.
    static JsonText null() { return JsonText("null"); }

    JsonText(JsonText const&) = default;
    JsonText& operator=(JsonText const&) = default;
    JsonText(JsonText&& other) noexcept
        : m_text(std::exchange(other.m_text, "null"))
    {
    }
    JsonText& operator=(JsonText&& other) noexcept
    {
        m_text = std::exchange(other.m_text, "null");
        return *this;
    }
    ~JsonText() = default;

    std::string const& text() const { return m_text; }

private:
    explicit JsonText(std::string text)
        : m_text(std::move(text))
    {
    }
    friend JsonText to_json_text(nlohmann::ordered_json const& value);
    template<class T>
    friend Result<JsonText> json_text_of(T const& value);

    std::string m_text;
};

} // namespace tervak::json
