# Run by CPack (CPACK_PRE_BUILD_SCRIPTS) on the staged files of the Debian
# package, before they are packed, to make them what Debian's policy wants:
# the man page and the changelog gzipped (-9, and -n for no name or time
# stamp, so that the same sources give the same bytes); the copyright file,
# which holds the licence's text, in place of LICENSE (a second copy is
# lintian's extra-license-file); and lintian's override for the static
# binary.
set(root ${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX})
set(doc ${root}/share/doc/${CPACK_PACKAGE_NAME})

function(gzipto from to)
  execute_process(COMMAND gzip -9n -c ${from} OUTPUT_FILE ${to} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip ${from}: ${status}")
  endif()
endfunction()

gzipto(${root}/share/man/man1/tsheight.1 ${root}/share/man/man1/tsheight.1.gz)
file(REMOVE ${root}/share/man/man1/tsheight.1)
gzipto(${CPACK_TSHEIGHT_PACKAGING}/changelog ${doc}/changelog.gz)
file(COPY_FILE ${CPACK_TSHEIGHT_PACKAGING}/copyright ${doc}/copyright)
file(REMOVE ${doc}/LICENSE)
file(MAKE_DIRECTORY ${root}/share/lintian/overrides)
file(COPY_FILE ${CPACK_TSHEIGHT_PACKAGING}/lintian-overrides
     ${root}/share/lintian/overrides/${CPACK_PACKAGE_NAME})
