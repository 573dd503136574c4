// The version of the program this file is built into, where
// read_program_version finds it in the file: the section ".tervak_version",
// holding the text and a NUL. `readelf -p .tervak_version <program>` shows
// it too. Each launcher program links this object once, with its version as
// TERVAK_PROGRAM_VERSION.

namespace {

[[gnu::used, gnu::section(".tervak_version")]] constexpr char program_version_mark[] = TERVAK_PROGRAM_VERSION;

} // namespace
