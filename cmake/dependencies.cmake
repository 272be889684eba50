# Everything comes from the system. The Debian packages are listed in ./dev.

find_package(Protobuf 3.21 REQUIRED)

# For the tests and the benchmarks.
find_package(GTest REQUIRED)
find_package(benchmark REQUIRED)
