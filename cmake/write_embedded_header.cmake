# Writes the header of one embedded file: its path for the assembler's
# .incbin and the SHA-256 of its bytes. Run by tervak_embed_file.
file(REAL_PATH "${INPUT}" input_file)
file(SHA256 "${input_file}" digest)
file(WRITE "${OUTPUT}"
  "#pragma once\n"
  "#define ${MACRO}_PATH \"${input_file}\"\n"
  "#define ${MACRO}_SHA256 \"${digest}\"\n")
