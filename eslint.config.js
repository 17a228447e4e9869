import js from "@eslint/js";
import globals from "globals";
import tseslint from "typescript-eslint";

export default tseslint.config(
    {
        // Only the page and its tooling are linted here; the shell is C++.
        ignores: ["build/", "**/node_modules/", "shell/", "project/", "media/", "tests/"],
    },
    js.configs.recommended,
    {
        files: ["editor/**/*.ts", "e2e/**/*.ts"],
        extends: [tseslint.configs.recommendedTypeChecked],
        languageOptions: {
            globals: globals.browser,
            parserOptions: {
                projectService: true,
                tsconfigRootDir: import.meta.dirname,
            },
        },
        rules: {
            // Bridge calls are promises; one left unhandled loses the shell's failure text.
            "@typescript-eslint/no-floating-promises": "error",
            "@typescript-eslint/switch-exhaustiveness-check": "error",
            "@typescript-eslint/consistent-type-imports": "error",
            "@typescript-eslint/no-unused-vars": ["error", { argsIgnorePattern: "^_" }],
        },
    },
    {
        // Tests stand in for the shell, whose failures are plain strings, not Errors.
        files: ["editor/**/*.test.ts"],
        rules: {
            "@typescript-eslint/prefer-promise-reject-errors": "off",
            "@typescript-eslint/only-throw-error": "off",
        },
    },
    {
        files: ["**/*.js", "**/*.mjs"],
        languageOptions: {
            globals: globals.node,
        },
    },
    {
        // Scripts handed to the browser by the e2e suites run in the page, not in node.
        files: ["e2e/**/*.mjs"],
        languageOptions: {
            globals: { ...globals.node, ...globals.browser },
        },
    },
);
