# The Debian package, made by `cpack -G DEB` from the install rules in install.cmake.
# Run-time dependencies are not written here: dpkg-shlibdeps computes them from the
# libraries the installed program links against.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_NAME vesk)
set(CPACK_PACKAGE_VENDOR "the vesk developers")
set(CPACK_PACKAGE_CONTACT "vesk developers <vesk@users.noreply.github.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "look up the delivery status of a parcel")
set(CPACK_PACKAGE_DESCRIPTION
    "Trakora (快递查询) is a small desktop program that finds out where a parcel is.
Pick the courier company from the list, or type its entry, type the tracking
number and press OK: it asks an online parcel-tracking query service and shows
the answer in the same window.

The couriers offered are listed in ${CPACK_PACKAGING_INSTALL_PREFIX}/${VESK_INSTALL_PKGDIR}/com.txt, one entry
a line in the form name|code.")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The labels and the courier names are Chinese; an https service address needs the system's
# CA certificates to check the service's certificate.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk, ca-certificates")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
