#pragma once

#include <array>
#include <cstddef>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

// Declaring a record is data: a table of its fields (key, member, presence,
// write rule) that drives the object form, the array form and the writer.
//
//     struct GameManifestFile { std::string path; std::uint64_t size = 0; ... };
//     constexpr auto json_record(std::type_identity<GameManifestFile>)
//     {
//         using namespace tervak::json;
//         return describe_record<GameManifestFile>("GameManifestFile",
//             field("path", &GameManifestFile::path),
//             field("size", &GameManifestFile::size),
//             field("chunkSize", &GameManifestFile::chunk_size, Presence::Defaulted));
//     }
//
// `json_record` and `json_enum` are found by argument-dependent lookup in the
// record's own namespace.
namespace tervak::json {

enum class Presence {
    // A key that must be present, unless the member is a std::optional (absent is none).
    Required,
    // Absent takes the member's default; the array form may leave it out at the end.
    Defaulted,
    // A field this launcher added at the end of a record that others know
    // without it: read as Defaulted, but the array form's length, in its
    // "with <m> elements" text, counts only the fields before it.
    Added,
};

enum class WriteRule {
    Always,
    // Leave the key out when the optional member is none.
    OmitWhenNone,
    // Read for compatibility, never written back.
    Never,
};

template<class Record, class Member>
struct Field {
    using member_type = Member;
    std::string_view name;
    Member Record::*member;
    Presence presence;
    WriteRule write_rule;
};

template<class Record, class Member>
constexpr Field<Record, Member> field(std::string_view name, Member Record::*member,
    Presence presence = Presence::Required, WriteRule write_rule = WriteRule::Always)
{
    return { name, member, presence, write_rule };
}

template<class Record, class... Fields>
struct RecordDescription {
    std::string_view name;
    std::tuple<Fields...> fields;
    static constexpr std::size_t field_count = sizeof...(Fields);
};

template<class Record, class... Fields>
constexpr RecordDescription<Record, Fields...> describe_record(std::string_view name, Fields... fields)
{
    return { name, std::tuple<Fields...>(fields...) };
}

template<class Enum, std::size_t N>
struct EnumDescription {
    std::array<std::pair<Enum, std::string_view>, N> variants;
};

template<class Enum, class... Variants>
constexpr EnumDescription<Enum, sizeof...(Variants)> describe_enum(Variants... variants)
{
    return { { std::pair<Enum, std::string_view>(variants)... } };
}

template<class T>
concept DescribedRecord = requires
{
    json_record(std::type_identity<T> {});
};

template<class T>
concept DescribedEnum = std::is_enum_v<T> && requires
{
    json_enum(std::type_identity<T> {});
};

template<DescribedRecord T>
inline constexpr auto record_description = json_record(std::type_identity<T> {});

template<DescribedEnum T>
inline constexpr auto enum_description = json_enum(std::type_identity<T> {});

template<DescribedEnum T>
constexpr std::string_view enum_name(T value)
{
    for (auto const& [variant, name] : enum_description<T>.variants)
        if (variant == value)
            return name;
    return {};
}

} // namespace tervak::json
