# cmake -DVERSION=V [-DPACKAGE=P] -DTEMPLATE=IN -DOUTPUT=OUT -P MakeChangelog.cmake:
# a Debian package's change log (of package P, where the template names it)
# for version V, dated SOURCE_DATE_EPOCH (the commit's time in a release; the
# current time otherwise).
string(TIMESTAMP DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${TEMPLATE} ${OUTPUT} @ONLY)
