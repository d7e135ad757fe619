# Writes the helper's built-in core digest as a C++ source, so the digest
# always matches the core file it was computed from.
#   cmake -DCORE=<core file> | -DDIGEST=<64 hex> -DOUTPUT=<file.cpp> [-DMANIFEST=<manifest.json>] -P write_core_digest.cmake
if(DEFINED DIGEST AND NOT DIGEST STREQUAL "")
  set(digest "${DIGEST}")
else()
  file(SHA256 "${CORE}" digest)
endif()
string(TOLOWER "${digest}" digest)
if(NOT digest MATCHES "^[0-9a-f]+$")
  message(FATAL_ERROR "core digest must be 64 hexadecimal digits: ${digest}")
endif()
string(LENGTH "${digest}" length)
if(NOT length EQUAL 64)
  message(FATAL_ERROR "core digest must be 64 hexadecimal digits: ${digest}")
endif()
file(WRITE "${OUTPUT}.new"
  "// Generated at build time from the core shipped beside the helper.\n"
  "#include \"helper/src/service/hub/managed_core.h\"\n\n"
  "namespace helper {\n\n"
  "std::string_view expectedCoreSha256() { return \"${digest}\"; }\n\n"
  "}  // namespace helper\n")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
if(DEFINED MANIFEST AND NOT MANIFEST STREQUAL "")
  file(WRITE "${MANIFEST}" "{\"coreSha256\":\"${digest}\"}\n")
endif()
