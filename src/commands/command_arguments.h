#pragma once

#include "commands/invocation.h"
#include "json/read.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Decoding a command's arguments by kind. Each argument is looked up by its
// exact key; a failure names the key and the command and carries the reader's
// reason, and the body never runs.
namespace tervak::commands {

class CommandArguments {
public:
    template<class T>
    using Reader = Result<T> (*)(nlohmann::ordered_json const& value);

    CommandArguments(std::string_view command, nlohmann::ordered_json const& arguments)
        : m_command(command)
        , m_arguments(arguments)
    {
    }

    Result<std::string> text(std::string_view key) const { return required<std::string>(key); }
    Result<bool> boolean(std::string_view key) const { return required<bool>(key); }
    Result<std::optional<std::string>> optional_text(std::string_view key) const
    {
        return optional<std::string>(key);
    }
    Result<std::optional<std::uint64_t>> optional_count(std::string_view key) const
    {
        return optional<std::uint64_t>(key);
    }

    // A required argument read by the record layer (enumerations, records).
    template<class T>
    Result<T> required(std::string_view key) const
    {
        return required(key, &json::parse_value<T>);
    }

    // A required argument read by the reader built for its record, whose
    // texts the failure carries.
    template<class T>
    Result<T> required(std::string_view key, Reader<T> read) const
    {
        auto const* value = find(key);
        if (!value)
            return failure(argument_error(
                key, "command " + std::string(m_command) + " missing required key " + std::string(key)));
        return decode(key, *value, read);
    }

    template<class T>
    Result<std::optional<T>> optional(std::string_view key) const
    {
        auto const* value = find(key);
        if (!value || value->is_null())
            return std::optional<T>();
        return std::optional<T>(TRY(decode(key, *value, &json::parse_value<T>)));
    }

private:
    nlohmann::ordered_json const* find(std::string_view key) const;
    std::string argument_error(std::string_view key, std::string_view reason) const;

    template<class T>
    Result<T> decode(std::string_view key, nlohmann::ordered_json const& value, Reader<T> read) const
    {
        auto decoded = read(value);
        if (!decoded)
            return failure(argument_error(key, decoded.error()));
        return decoded;
    }

    std::string_view m_command;
    nlohmann::ordered_json const& m_arguments;
};

} // namespace tervak::commands
