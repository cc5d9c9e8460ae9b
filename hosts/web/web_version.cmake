# SPDX-License-Identifier: MIT
# Writes the page's service worker (WEB_DIR/sw.js) from TEMPLATE with the files it keeps and a version
# made from their contents: the same files give the same worker, any change a new one.
set(files index.html qel.js qel.wasm manifest.webmanifest icon.svg icon-192.png icon-512.png)
set(hashes "")
foreach(f ${files})
    file(SHA256 ${WEB_DIR}/${f} h)
    string(APPEND hashes "${h}")
endforeach()
string(SHA256 version "${hashes}")
string(SUBSTRING ${version} 0 16 QEL_WEB_VERSION)
set(QEL_WEB_FILES "")
foreach(f ${files})
    string(APPEND QEL_WEB_FILES "\"${f}\", ")
endforeach()
configure_file(${TEMPLATE} ${WEB_DIR}/sw.js @ONLY)
