/*
 * Encrypts and authenticates bytes with AES-256-GCM under a key kept in a file in the user's data
 * folder. Both directions get the key from load_or_create_key, which makes the file when it is
 * missing, and then run start_cipher, update_in_pieces and a final step in that order. A sealed
 * block is 12 nonce bytes, the ciphertext, then 16 tag bytes, so opening it takes only the key
 * besides the block. If the key file is lost or replaced, blocks sealed before can no longer be
 * opened.
 */
#include "platform/data_protection.h"

#include "platform/linux/open_without_waiting.h"
#include "platform/linux/private_folder.h"
#include "platform/linux/unique_fd.h"
#include "platform/os_error.h"
#include "platform/random_bytes.h"
#include "platform/user_folders.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <array>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <memory>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace tervak::platform {

namespace {

using linux_backend::UniqueFd;

constexpr std::size_t key_size = 32;
constexpr std::size_t nonce_size = 12;
constexpr std::size_t tag_size = 16;
// Binds every block to its purpose, as the description does on Windows.
constexpr std::string_view associated_data = "Tervak Launcher";

// The key in memory, wiped when it goes.
struct UserKey {
    std::array<std::uint8_t, key_size> bytes {};
    UserKey() = default;
    // Copying is forbidden so that the destructor wipes the one place these bytes live;
    // load_or_create_key hands the key on by pointer instead.
    UserKey(UserKey const&) = delete;
    UserKey& operator=(UserKey const&) = delete;
    ~UserKey() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

Result<std::filesystem::path> key_folder()
{
    auto data_dir = user_data_dir();
    if (!data_dir)
        return failure(os_error_text(ENOENT));
    return *data_dir / "tervak" / "keys";
}

// Loops because read() may answer fewer bytes than asked or be interrupted by a signal. An end of
// file before `into` is full is EBADMSG, not a short success.
Result<void> read_exactly(int fd, std::span<std::uint8_t> into)
{
    std::size_t filled = 0;
    while (filled < into.size()) {
        ssize_t const got = ::read(fd, into.data() + filled, into.size() - filled);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return failure(last_os_error_text());
        if (got == 0)
            return failure(os_error_text(EBADMSG));
        filled += static_cast<std::size_t>(got);
    }
    return {};
}

// Opens the existing key file: ours, a regular file (never a link) of the key's size.
Result<bool> read_key(std::filesystem::path const& path, UserKey& key)
{
    auto const opened = linux_backend::open_without_waiting(AT_FDCWD, path.c_str(), O_NOFOLLOW);
    // Only a missing file answers false, which lets load_or_create_key make one. Other errors are
    // failures, so a key that cannot be opened is not taken for an absent one.
    if (!opened) {
        if (opened.error() == ENOENT)
            return false;
        return failure(os_error_text(opened.error()));
    }
    UniqueFd const& fd = *opened;
    struct stat info { };
    // The open descriptor is examined, not the path, so the file judged here is the one read below
    // even if the name changes hands meanwhile.
    if (::fstat(fd.get(), &info) != 0)
        return failure(last_os_error_text());
    if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid())
        return failure(os_error_text(EPERM));
    if (static_cast<std::size_t>(info.st_size) != key_size)
        return failure(os_error_text(EBADMSG));
    if ((info.st_mode & 07777) != 0600 && ::fchmod(fd.get(), 0600) != 0)
        return failure(last_os_error_text());
    TRY(read_exactly(fd.get(), key.bytes));
    return true;
}

Result<void> write_key_file(std::filesystem::path const& path, UserKey const& key)
{
    // O_EXCL makes an existing file of this name an error, so another process's key is not
    // overwritten.
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.valid())
        return failure(last_os_error_text());
    std::size_t written = 0;
    while (written < key.bytes.size()) {
        ssize_t const result = ::write(fd.get(), key.bytes.data() + written, key.bytes.size() - written);
        if (result < 0 && errno == EINTR)
            continue;
        if (result < 0)
            return failure(last_os_error_text());
        written += static_cast<std::size_t>(result);
    }
    // The key must be on disk before create_key links it to its final name. close() is called by
    // hand because its result counts too.
    if (::fsync(fd.get()) != 0 || ::close(fd.release()) != 0)
        return failure(last_os_error_text());
    return {};
}

// A new key is written under a name of its own and then linked to the key's
// name: link() never replaces, so when two launchers make a key at once, the
// first one linked wins and the other reads it.
Result<void> create_key(std::filesystem::path const& folder, std::filesystem::path const& path)
{
    UserKey key;
    TRY(fill_random_bytes(std::as_writable_bytes(std::span(key.bytes))));
    std::array<std::uint8_t, 8> suffix {};
    TRY(fill_random_bytes(std::as_writable_bytes(std::span(suffix))));
    std::string name = "data-protection.key.new-";
    for (auto byte : suffix)
        name += std::to_string(byte);
    auto const fresh = folder / name;
    auto written = write_key_file(fresh, key);
    int const link_result = written ? ::link(fresh.c_str(), path.c_str()) : 0;
    // Saved now because unlink() below may change errno.
    int const link_error = errno;
    ::unlink(fresh.c_str());
    // Reported only after the unlink, so a failed write leaves no partial key file behind.
    TRY(std::move(written));
    // EEXIST means another process linked its key first, which counts as success here.
    if (link_result != 0 && link_error != EEXIST)
        return failure(os_error_text(link_error));
    // Syncing the folder makes the new name itself last through a crash; a failure here is not
    // reported, as the key is already in place.
    UniqueFd const folder_fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder_fd.valid())
        ::fsync(folder_fd.get());
    return {};
}

Result<std::unique_ptr<UserKey>> load_or_create_key()
{
    auto const folder = TRY(key_folder());
    TRY(linux_backend::ensure_private_folder(folder));
    auto const path = folder / "data-protection.key";
    auto key = std::make_unique<UserKey>();
    if (TRY(read_key(path, *key)))
        return key;
    TRY(create_key(folder, path));
    // Read back from disk instead of using the key just generated, because the one that got linked
    // may be another process's.
    if (!TRY(read_key(path, *key)))
        return failure(os_error_text(ENOENT));
    return key;
}

struct CipherContextDeleter {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter>;

Result<void> openssl_check(int result)
{
    if (result != 1)
        return failure(os_error_text(EIO));
    return {};
}

// EVP takes lengths as int; longer inputs go through in pieces.
Result<void> update_in_pieces(EVP_CIPHER_CTX* context, bool encrypting, std::span<std::uint8_t const> input,
    std::uint8_t* output, std::size_t& produced)
{
    // 2^30 is the largest power of two an int holds, so the cast below cannot overflow. An input
    // of 2.5 GiB goes through as 1, 1 and 0.5 GiB; an empty one makes no call.
    constexpr std::size_t piece = std::size_t { 1 } << 30;
    for (std::size_t offset = 0; offset < input.size(); offset += piece) {
        int const length = static_cast<int>(std::min(piece, input.size() - offset));
        int out_length = 0;
        auto* update = encrypting ? EVP_EncryptUpdate : EVP_DecryptUpdate;
        TRY(openssl_check(update(context, output + produced, &out_length, input.data() + offset, length)));
        produced += static_cast<std::size_t>(out_length);
    }
    return {};
}

// `nonce` must point at 12 bytes, GCM's default length, which is why no length is set.
Result<CipherContext> start_cipher(bool encrypting, UserKey const& key, std::uint8_t const* nonce)
{
    CipherContext context(EVP_CIPHER_CTX_new());
    if (!context)
        return failure(os_error_text(ENOMEM));
    auto* init = encrypting ? EVP_EncryptInit_ex : EVP_DecryptInit_ex;
    TRY(openssl_check(init(context.get(), EVP_aes_256_gcm(), nullptr, key.bytes.data(), nonce)));
    int unused = 0;
    auto* update = encrypting ? EVP_EncryptUpdate : EVP_DecryptUpdate;
    // A null output marks these bytes as authenticated but not encrypted. They must go in before
    // any data, and be the same in both directions, or the tag will not match.
    TRY(openssl_check(update(context.get(), nullptr, &unused,
        reinterpret_cast<unsigned char const*>(associated_data.data()),
        static_cast<int>(associated_data.size()))));
    return context;
}

} // namespace

Result<std::vector<std::uint8_t>> protect_data(std::span<std::uint8_t const> clear)
{
    auto const key = TRY(load_or_create_key());
    // GCM output is as long as its input: 100 clear bytes give a 128-byte block, with ciphertext
    // at 12 to 111 and the tag at 112 to 127.
    std::vector<std::uint8_t> block(nonce_size + clear.size() + tag_size);
    // Drawn anew for each block, since repeating a nonce under the same key breaks GCM.
    TRY(fill_random_bytes(std::as_writable_bytes(std::span(block.data(), nonce_size))));
    auto context = TRY(start_cipher(true, *key, block.data()));
    std::size_t produced = nonce_size;
    TRY(update_in_pieces(context.get(), true, clear, block.data(), produced));
    int final_length = 0;
    TRY(openssl_check(EVP_EncryptFinal_ex(context.get(), block.data() + produced, &final_length)));
    produced += static_cast<std::size_t>(final_length);
    // The tag exists only once the final step has run.
    TRY(openssl_check(EVP_CIPHER_CTX_ctrl(
        context.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(tag_size), block.data() + produced)));
    block.resize(produced + tag_size);
    return block;
}

Result<std::vector<std::uint8_t>> unprotect_data(std::span<std::uint8_t const> block)
{
    // 28 bytes is the block of an empty input; anything shorter would make the subtraction below
    // wrap around.
    if (block.size() < nonce_size + tag_size)
        return failure(os_error_text(EBADMSG));
    auto const key = TRY(load_or_create_key());
    auto const sealed = block.subspan(nonce_size, block.size() - nonce_size - tag_size);
    std::array<std::uint8_t, tag_size> tag {};
    std::copy(block.end() - tag_size, block.end(), tag.begin());
    auto context = TRY(start_cipher(false, *key, block.data()));
    // The 16 spare bytes keep the buffer from being empty and are cut off by the resize at the
    // end.
    std::vector<std::uint8_t> clear(sealed.size() + tag_size);
    std::size_t produced = 0;
    TRY(update_in_pieces(context.get(), false, sealed, clear.data(), produced));
    TRY(openssl_check(
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(tag_size), tag.data())));
    int final_length = 0;
    // The tag is compared only here, after the clear bytes have been written out, so on a mismatch
    // they are wiped and not returned. A changed block and a different key give the same EBADMSG.
    if (EVP_DecryptFinal_ex(context.get(), clear.data() + produced, &final_length) != 1) {
        OPENSSL_cleanse(clear.data(), clear.size());
        return failure(os_error_text(EBADMSG));
    }
    clear.resize(produced + static_cast<std::size_t>(final_length));
    return clear;
}

} // namespace tervak::platform
