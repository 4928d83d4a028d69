// Names and paths as the views share them.

/** A name's composed form, then its decomposed form when that differs: names from the file system may come either way. */
export function nameForms(name: string): string[] {
  const nfc = name.normalize('NFC');
  const nfd = name.normalize('NFD');
  return nfc === nfd ? [nfc] : [nfc, nfd];
}

/** Whether two entry names are the same name: composed forms equal, case kept (Linux file names are case-sensitive). */
export function sameName(a: string, b: string): boolean {
  return a.normalize('NFC') === b.normalize('NFC');
}

/** Joins a folder and names: "\" when the base holds one, else "/"; the base's trailing separators are dropped. */
export function joinPath(base: string, ...names: string[]): string {
  const sep = base.includes('\\') ? '\\' : '/';
  const trimmed = base.replace(/[\\/]+$/, '');
  return [trimmed, ...names].join(sep);
}

/** The folder of a workspace path ("" for the top). */
export function parentOf(path: string): string {
  const cut = path.lastIndexOf('/');
  return cut < 0 ? '' : path.slice(0, cut);
}

/** A workspace path of a name inside a folder ("" is the top). */
export function childPath(dir: string, name: string): string {
  return dir === '' ? name : `${dir}/${name}`;
}

/** Whether `path` is `root` or lies below it. */
export function isAtOrUnder(path: string, root: string): boolean {
  return path === root || path.startsWith(root + '/');
}

/** Today's date as year-month-day with four, two and two digits, in local time. */
export function dateName(now: Date = new Date()): string {
  const pad = (n: number) => String(n).padStart(2, '0');
  return `${String(now.getFullYear()).padStart(4, '0')}-${pad(now.getMonth() + 1)}-${pad(now.getDate())}`;
}
