#pragma once

#include "base/result.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The headers the page's files are answered with. The list lives in
// page_headers.json beside this file, built into the launcher; the page's
// browser tests serve the built page with the same file, so a policy that
// breaks the page breaks them too.
//
// A value may name two places that are filled in per answer:
// - "{ownOrigin}": the origin that serves the page ("tervak-app://localhost"
//   in the window). A sandboxed frame has an opaque origin, for which 'self'
//   matches nothing in the web view, so its own scripts are named this way.
// - "{tagOrigin}": "https://" and the `host` parameter of the file's address,
//   when that is a host name or address with an optional port, else nothing.
//   The analytics frame is addressed with the host of the tag it loads.
namespace tervak::shell {

struct HeaderField {
    std::string name;
    std::string value;

    bool operator==(HeaderField const&) const = default;
};

class PageHeaders {
public:
    // Reads the list; fails with the reason when it is not one.
    static Result<PageHeaders> parse(std::string_view json_text);

    // The content type of a file by its extension (of any case); a kind the
    // list does not name gets its fallback type.
    std::string const& content_type_of(std::string_view key) const;

    // The headers besides the content type for the file `key`, served from
    // `own_origin` and asked for with `query` (the address's query, without
    // "?"): those of every file, then the file's own.
    std::vector<HeaderField> headers_for(
        std::string_view key, std::string_view query, std::string_view own_origin) const;

private:
    std::vector<std::pair<std::string, std::string>> m_content_types;
    std::string m_other_content_type;
    std::vector<HeaderField> m_every_file;
    std::vector<std::pair<std::string, std::vector<HeaderField>>> m_files;
};

// The list built into this program.
Result<PageHeaders> built_in_page_headers();

// The query of an address, without "?" and without its fragment.
std::string_view query_of_address(std::string_view address);

// True for a host name or IPv4 address with an optional port ("mc.yandex.ru",
// "127.0.0.1:8443"): nothing that could end a policy's source or add one.
bool is_tag_host(std::string_view host);

} // namespace tervak::shell
