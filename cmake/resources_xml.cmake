# Writes the GResource manifest: every file of the built page under /com/vistaloom/board/page, and the
# bridge script the shell injects.
file(GLOB_RECURSE files RELATIVE ${PAGE_DIR} ${PAGE_DIR}/*)
list(SORT files)
set(xml "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gresources>\n")
string(APPEND xml "  <gresource prefix=\"/com/vistaloom/board/page\">\n")
foreach(f ${files})
    string(APPEND xml "    <file alias=\"${f}\">${PAGE_DIR}/${f}</file>\n")
endforeach()
string(APPEND xml "  </gresource>\n  <gresource prefix=\"/com/vistaloom/board/shell\">\n")
string(APPEND xml "    <file alias=\"bridge.js\">${BRIDGE_JS}</file>\n  </gresource>\n</gresources>\n")
file(WRITE ${OUTPUT} "${xml}")
