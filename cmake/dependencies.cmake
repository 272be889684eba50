# Everything comes from the system. The Debian packages are listed in ./dev.

find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

find_package(Protobuf 3.21 REQUIRED)
find_package(Snappy REQUIRED)
find_package(leveldb 1.23 REQUIRED)
find_package(CURL 7.85 REQUIRED)
find_package(ZLIB REQUIRED)
pkg_check_modules(RE2 REQUIRED IMPORTED_TARGET re2)

# For the tests and the benchmarks.
find_package(GTest REQUIRED)
find_package(benchmark REQUIRED)
find_package(OpenSSL REQUIRED)
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
find_package(SQLite3 REQUIRED)
# For the example host.
find_package(nlohmann_json 3 REQUIRED)
