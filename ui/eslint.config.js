// Lint of the interface. Besides the recommended rules it keeps the layers honest:
// ui/src/desktop (the gate) is the only code that reaches the native side, and it imports
// nothing else of ours; only the start-up in ui/src/app registers what subsystems hand to the
// frame.
import js from '@eslint/js';
import tseslint from 'typescript-eslint';

const GATE = 'src/desktop/**';
const START_UP_AND_TESTS = ['src/app/**', 'src/**/*.test.{ts,tsx}'];

const outsideGate = 'only ui/src/desktop reaches the native side: call a command family of the gate';
const outsideApp = 'only the start-up in ui/src/app registers services: hand them to it';

const TRANSPORT = {
  group: ['**/desktop/transport'],
  importNames: ['invoke', 'raw', 'Invoke', 'RawBody'],
  message: outsideGate,
};
const REGISTRATION = {
  group: ['**/frame/registry'],
  importNames: ['provideServices', 'registerDesktopExtension', 'setWindowProtocol'],
  message: outsideApp,
};
const NATIVE_SYNTAX = [
  { selector: 'ImportExpression[source.value=/desktop\\/transport$/]', message: outsideGate },
  { selector: 'MemberExpression > Identifier.property[name=/^(__varzo_|__VARZO_DESKTOP__$)/]', message: outsideGate },
  { selector: 'Literal[value=/__ipc|__answer|^__varzo_|^__VARZO_DESKTOP__$/]', message: outsideGate },
  { selector: 'TemplateElement[value.raw=/__ipc|__answer/]', message: outsideGate },
];

export default tseslint.config(
  { ignores: ['dist/**', 'node_modules/**'] },
  js.configs.recommended,
  ...tseslint.configs.recommended,
  {
    rules: {
      '@typescript-eslint/no-unused-vars': ['error', { argsIgnorePattern: '^_', varsIgnorePattern: '^_', destructuredArrayIgnorePattern: '^_' }],
    },
  },
  {
    files: ['src/**/*.{ts,tsx}'],
    ignores: [GATE, ...START_UP_AND_TESTS],
    rules: {
      'no-restricted-imports': ['error', { patterns: [TRANSPORT, REGISTRATION] }],
      'no-restricted-syntax': ['error', ...NATIVE_SYNTAX],
    },
  },
  {
    files: START_UP_AND_TESTS,
    ignores: [GATE],
    rules: {
      'no-restricted-imports': ['error', { patterns: [TRANSPORT] }],
      'no-restricted-syntax': ['error', ...NATIVE_SYNTAX],
    },
  },
  {
    files: [GATE],
    rules: {
      'no-restricted-imports': [
        'error',
        { patterns: [{ group: ['../*', '../**'], message: 'the gate imports nothing else of the interface' }] },
      ],
    },
  },
);
