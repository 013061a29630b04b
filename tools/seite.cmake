# Lays out the served page in one folder: the page script bundled by esbuild from the modules in
# ui/seite/ (seite.js and what it imports) into one classic script, the document, the style sheet
# with its dark values for a page told "dark", and the fonts with their licence texts from
# node_modules.
#   cmake -DQUELLE=<project folder> -DAUS=<staging folder> -P tools/seite.cmake
set(esbuild ${QUELLE}/node_modules/.bin/esbuild)
if(NOT EXISTS ${esbuild})
  message(FATAL_ERROR "${esbuild} is missing: run scripts/setup (npm ci)")
endif()
file(REMOVE_RECURSE ${AUS})
file(MAKE_DIRECTORY ${AUS}/schrift)
# The bundle's one global, seite, holds its modules' exports for the page tests and benchmarks;
# run from the project folder, it names each module by its path there.
execute_process(
  COMMAND ${esbuild} ui/seite/seite.js --bundle --format=iife --global-name=seite
    --charset=utf8 --log-level=warning --outfile=${AUS}/app.js
  WORKING_DIRECTORY ${QUELLE}
  RESULT_VARIABLE ergebnis)
if(NOT ergebnis EQUAL 0)
  message(FATAL_ERROR "esbuild could not bundle ui/seite/seite.js")
endif()
file(COPY_FILE ${QUELLE}/ui/index.html ${AUS}/index.html)
# The dark values stand once in the style sheet, in the rule for the system's preference; the
# same values follow it as the rule for a page told "dark", which holds outside the media query.
file(READ ${QUELLE}/ui/app.css stil)
string(REGEX MATCH "\n  :root:not\\(\\[data-theme=\"light\"\\]\\) {\n([^}]*)  }\n}\n" dunkel "${stil}")
if(NOT dunkel)
  message(FATAL_ERROR "ui/app.css: no rule :root:not([data-theme=\"light\"]) inside the dark media query")
endif()
string(REPLACE "\n    " "\n  " werte "\n${CMAKE_MATCH_1}")
string(REPLACE "${dunkel}" "${dunkel}\n:root[data-theme=\"dark\"] {${werte}}\n" stil "${stil}")
file(WRITE ${AUS}/app.css "${stil}")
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
