// ESLint over the page script's modules; esbuild bundles them into the one script the page loads.
import js from "@eslint/js";
import globals from "globals";

export default [
  js.configs.recommended,
  {
    files: ["ui/seite/*.js"],
    languageOptions: {
      ecmaVersion: 2024,
      sourceType: "module",
      globals: globals.browser,
    },
    linterOptions: { reportUnusedDisableDirectives: "error" },
    rules: {
      "no-unused-vars": ["error", { vars: "all", args: "after-used", caughtErrors: "none" }],
      eqeqeq: "error",
      "no-var": "error",
    },
  },
];
