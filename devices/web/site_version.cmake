# Writes the service worker into the site, stamped with a hash of the files
# it keeps: a change to any of them is a new worker, which the browser
# installs at the next visit.
#   cmake -DSITE=folder -DKEPT=name,name,... -DTEMPLATE=service_worker.js -P site_version.cmake
string(REPLACE "," ";" kept "${KEPT}")
set(all "")
set(names "")
foreach(f ${kept})
  file(SHA256 ${SITE}/${f} h)
  string(APPEND all "${h}")
  list(APPEND names "'${f}'")
endforeach()
list(JOIN names ", " names)
string(SHA256 version "${all}")
string(SUBSTRING ${version} 0 16 version)
file(READ ${TEMPLATE} text)
string(REPLACE "@SITE_VERSION@" "${version}" text "${text}")
string(REPLACE "@SITE_FILES@" "${names}" text "${text}")
file(WRITE ${SITE}/service_worker.js "${text}")
