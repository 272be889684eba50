# What `cmake --install` lays down for a host, under the prefix:
#
#   lib/libtuvo.so                  the library, which exports the classes of include/tuvo/ alone
#   include/tuvo/                   its headers, which include the standard library's alone
#   share/tuvo/proto/               the schemas of what crosses the bridge
#   lib/cmake/Tuvo/                 the package: find_package(Tuvo) gives the target Tuvo::Engine,
#                                   and Tuvo_PROTO_DIR, the folder of the schemas
#
# The schemas are those that a host needs to read and write the messages that the public headers
# carry as bytes or text: the editor's FromJs, FromJsResponse and ToJs (bridge.proto), the handler
# requests and responses inside them (handlers.proto), the websocket's frames, a SyncerResponse in
# (api.proto) and a syncer.Session out (syncer.proto), the answer to an import, an
# ImportFileResponse (api.proto), and the host settings, a syncer.Host (syncer.proto). Between them
# they import every other schema, so all are installed.

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(TUVO_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Tuvo)
set(TUVO_PROTO_DIR ${CMAKE_INSTALL_DATADIR}/tuvo/proto)

install(TARGETS tuvo EXPORT TuvoTargets LIBRARY FILE_SET HEADERS)
install(FILES ${TUVO_SCHEMAS} DESTINATION ${TUVO_PROTO_DIR})

install(EXPORT TuvoTargets NAMESPACE Tuvo:: DESTINATION ${TUVO_PACKAGE_DIR})
configure_package_config_file(cmake/TuvoConfig.cmake.in TuvoConfig.cmake
                              INSTALL_DESTINATION ${TUVO_PACKAGE_DIR} PATH_VARS TUVO_PROTO_DIR)
# Before 1.0, a minor version may change the classes.
write_basic_package_version_file(TuvoConfigVersion.cmake COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/TuvoConfig.cmake ${PROJECT_BINARY_DIR}/TuvoConfigVersion.cmake
        DESTINATION ${TUVO_PACKAGE_DIR})
