// ESLint over the page script's sources. The files are joined into one classic script, so the
// names each file declares at its top level are page-wide: every file sees them as globals.
import fs from "node:fs";
import path from "node:path";
import js from "@eslint/js";
import globals from "globals";

const ordner = "ui/seite";
const seitenNamen = {};
for (const datei of fs.readdirSync(ordner).filter((name) => name.endsWith(".js"))) {
  const text = fs.readFileSync(path.join(ordner, datei), "utf8");
  for (const treffer of text.matchAll(/^(?:async\s+)?(?:function\*?|const|let|var|class)\s+([\w$]+)/gm))
    seitenNamen[treffer[1]] = "writable";
}

export default [
  js.configs.recommended,
  {
    files: ["ui/seite/*.js"],
    languageOptions: {
      ecmaVersion: 2024,
      sourceType: "script",
      globals: { ...globals.browser, ...seitenNamen },
    },
    linterOptions: { reportUnusedDisableDirectives: "error" },
    rules: {
      "no-redeclare": ["error", { builtinGlobals: false }],
      "no-unused-vars": ["error", { vars: "local", args: "after-used", caughtErrors: "none" }],
      "no-implicit-globals": "off",
      eqeqeq: "error",
      "no-var": "error",
    },
  },
];
