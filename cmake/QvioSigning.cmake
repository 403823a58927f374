# The anchor certificate(s) an update's signature must chain to, built into
# the program. A release build points QVIO_SIGNING_ANCHORS at the publisher's
# PEM file; left empty, a throwaway development CA and leaf are made once in
# the build tree (dev-signing/), so that bundles built here install.
set(QVIO_SIGNING_ANCHORS "" CACHE FILEPATH "PEM file of the anchor certificates updates must chain to")

set(QVIO_DEV_SIGNING_DIR "${PROJECT_BINARY_DIR}/dev-signing" CACHE INTERNAL "Development signing identity")
if(QVIO_SIGNING_ANCHORS)
    set(qvio_anchors_file "${QVIO_SIGNING_ANCHORS}")
else()
    if(NOT EXISTS "${QVIO_DEV_SIGNING_DIR}/leaf.pem")
        execute_process(COMMAND sh "${PROJECT_SOURCE_DIR}/tools/make-dev-ca.sh" "${QVIO_DEV_SIGNING_DIR}"
                                "${QVIO_TEAM_ID}" RESULT_VARIABLE qvio_rc)
        if(NOT qvio_rc EQUAL 0)
            message(FATAL_ERROR "Could not make the development signing CA (openssl missing?)")
        endif()
    endif()
    message(STATUS "Updates are signed and checked with the development CA in ${QVIO_DEV_SIGNING_DIR}")
    set(qvio_anchors_file "${QVIO_DEV_SIGNING_DIR}/ca.pem")
endif()

file(READ "${qvio_anchors_file}" qvio_anchors_pem)
if(NOT qvio_anchors_pem MATCHES "-----BEGIN CERTIFICATE-----")
    message(FATAL_ERROR "${qvio_anchors_file} holds no PEM certificate")
endif()
set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${qvio_anchors_file}")
file(CONFIGURE OUTPUT "${PROJECT_BINARY_DIR}/generated/SigningAnchorsData.h"
     CONTENT "#pragma once\n// Generated from ${qvio_anchors_file}.\ninline constexpr char signingAnchorsPem[] = R\"qvio(${qvio_anchors_pem})qvio\";\n")
