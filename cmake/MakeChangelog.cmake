# cmake -DVERSION=V -DTEMPLATE=IN -DOUTPUT=OUT -P MakeChangelog.cmake: the
# Debian package's change log for version V, dated SOURCE_DATE_EPOCH (the
# commit's time in a release; the current time otherwise).
string(TIMESTAMP DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${TEMPLATE} ${OUTPUT} @ONLY)
