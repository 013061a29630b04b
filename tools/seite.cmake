# Lays out the served page in one folder: the page script joined from ui/seite/*.js in name order,
# the document, the style sheet, and the fonts with their licence texts from node_modules.
#   cmake -DQUELLE=<project folder> -DAUS=<staging folder> -P tools/seite.cmake
file(GLOB skripte ${QUELLE}/ui/seite/*.js)
list(SORT skripte)
set(skript "")
foreach(datei ${skripte})
  file(READ ${datei} text)
  string(APPEND skript "${text}")
endforeach()
file(REMOVE_RECURSE ${AUS})
file(MAKE_DIRECTORY ${AUS}/schrift)
file(WRITE ${AUS}/app.js "${skript}")
file(COPY_FILE ${QUELLE}/ui/index.html ${AUS}/index.html)
file(COPY_FILE ${QUELLE}/ui/app.css ${AUS}/app.css)
set(npm ${QUELLE}/node_modules)
foreach(paar
    "@fontsource-variable/inter/files/inter-latin-opsz-normal.woff2=inter-latin-opsz-normal.woff2"
    "@fontsource-variable/inter/files/inter-latin-ext-opsz-normal.woff2=inter-latin-ext-opsz-normal.woff2"
    "@fontsource/jost/files/jost-latin-600-normal.woff2=jost-latin-600-normal.woff2"
    "@fontsource-variable/inter/LICENSE=OFL-inter.txt"
    "@fontsource/jost/LICENSE=OFL-jost.txt")
  string(REPLACE "=" ";" paar "${paar}")
  list(GET paar 0 von)
  list(GET paar 1 nach)
  if(NOT EXISTS ${npm}/${von})
    message(FATAL_ERROR "${npm}/${von} is missing: run scripts/setup (npm ci)")
  endif()
  file(COPY_FILE ${npm}/${von} ${AUS}/schrift/${nach})
endforeach()
