/**
 * Splits an SQL script into statements the way SQLite's prepare-with-tail would:
 * ";" inside quotes, comments and trigger bodies (BEGIN ... END, CASE ... END) does not split.
 * Used by the SQL plug-in stand-in, which must bind "$N" per statement.
 */
export function splitSqlStatements(script: string): string[] {
  const out: string[] = [];
  let start = 0;
  let i = 0;
  const n = script.length;
  let words: string[] = []; // upper-case words of the current statement, outside quotes/comments
  let depth = 0; // BEGIN/CASE nesting inside a CREATE TRIGGER
  let sawBody = false;

  const isTrigger = () => {
    if (words[0] !== 'CREATE') return false;
    const w1 = words[1];
    if (w1 === 'TRIGGER') return true;
    return (w1 === 'TEMP' || w1 === 'TEMPORARY') && words[2] === 'TRIGGER';
  };

  const flush = (end: number) => {
    const text = script.slice(start, end).trim();
    if (stripComments(text).trim().length > 0) out.push(text);
    start = end + 1;
    words = [];
    depth = 0;
    sawBody = false;
  };

  while (i < n) {
    const c = script[i]!;
    if (c === "'" || c === '"' || c === '`') {
      const close = c;
      i++;
      while (i < n) {
        if (script[i] === close) {
          if (script[i + 1] === close) {
            i += 2;
            continue;
          }
          break;
        }
        i++;
      }
      i++;
      continue;
    }
    if (c === '[') {
      const j = script.indexOf(']', i + 1);
      i = j < 0 ? n : j + 1;
      continue;
    }
    if (c === '-' && script[i + 1] === '-') {
      const j = script.indexOf('\n', i);
      i = j < 0 ? n : j + 1;
      continue;
    }
    if (c === '/' && script[i + 1] === '*') {
      const j = script.indexOf('*/', i + 2);
      i = j < 0 ? n : j + 2;
      continue;
    }
    if (/[A-Za-z_]/.test(c)) {
      let j = i + 1;
      while (j < n && /[A-Za-z0-9_$]/.test(script[j]!)) j++;
      const w = script.slice(i, j).toUpperCase();
      if (words.length < 3) words.push(w);
      if (isTrigger()) {
        if (w === 'BEGIN' || (w === 'CASE' && sawBody)) {
          depth++;
          sawBody = true;
        } else if (w === 'CASE') {
          depth++;
        } else if (w === 'END' && depth > 0) {
          depth--;
        }
      }
      i = j;
      continue;
    }
    if (c === ';') {
      if (isTrigger() && (!sawBody || depth > 0)) {
        i++;
        continue;
      }
      flush(i);
      i++;
      continue;
    }
    i++;
  }
  flush(n);
  return out;
}

function stripComments(text: string): string {
  return text.replace(/--[^\n]*/g, '').replace(/\/\*[\s\S]*?\*\//g, '');
}

/**
 * The distinct parameter names of one statement in order of appearance, as SQLite reads them:
 * "?", "?3", ":name", "@name", "$name" or "$3"; text inside quotes and comments is skipped.
 */
export function sqlParameters(statement: string): string[] {
  const found = new Set<string>();
  const n = statement.length;
  const wordChar = (ch: string | undefined) => ch !== undefined && (/[A-Za-z0-9_$]/.test(ch) || ch > '\x7f');
  let i = 0;
  while (i < n) {
    const c = statement[i]!;
    if (c === "'" || c === '"' || c === '`') {
      i++;
      while (i < n) {
        if (statement[i] === c) {
          if (statement[i + 1] === c) {
            i += 2;
            continue;
          }
          break;
        }
        i++;
      }
      i++;
    } else if (c === '[') {
      const j = statement.indexOf(']', i + 1);
      i = j < 0 ? n : j + 1;
    } else if (c === '-' && statement[i + 1] === '-') {
      const j = statement.indexOf('\n', i);
      i = j < 0 ? n : j + 1;
    } else if (c === '/' && statement[i + 1] === '*') {
      const j = statement.indexOf('*/', i + 2);
      i = j < 0 ? n : j + 2;
    } else if (c === '?') {
      let j = i + 1;
      while (j < n && /[0-9]/.test(statement[j]!)) j++;
      found.add(statement.slice(i, j));
      i = j;
    } else if ((c === ':' || c === '@' || c === '$') && wordChar(statement[i + 1])) {
      let j = i + 1;
      while (j < n && wordChar(statement[j])) j++;
      found.add(statement.slice(i, j));
      i = j;
    } else if (wordChar(c)) {
      // identifiers and numbers, which may hold "$" after their first character
      let j = i + 1;
      while (j < n && wordChar(statement[j])) j++;
      i = j;
    } else {
      i++;
    }
  }
  return [...found];
}
