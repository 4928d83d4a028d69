// Display texts of spreadsheet numbers by their number format.

export const BUILT_IN_FORMATS: Record<number, string> = {
  1: '0',
  2: '0.00',
  3: '#,##0',
  4: '#,##0.00',
  9: '0%',
  10: '0.00%',
  11: '0.00E+00',
  14: 'yyyy-mm-dd',
  15: 'd-mmm-yy',
  16: 'd-mmm',
  17: 'mmm-yy',
  18: 'h:mm AM/PM',
  19: 'h:mm:ss AM/PM',
  20: 'h:mm',
  21: 'h:mm:ss',
  22: 'yyyy-mm-dd h:mm',
  45: 'mm:ss',
  46: '[h]:mm:ss',
  47: 'mm:ss.0',
};
for (const id of [27, 28, 29, 30, 31, 34, 35, 36, 50, 51, 52, 53, 54, 57, 58]) BUILT_IN_FORMATS[id] = 'yyyy-mm-dd';
for (const id of [32, 33, 55, 56]) BUILT_IN_FORMATS[id] = 'h:mm:ss';

/** The first section of a format code (sections are split at ";" outside quotes and brackets). */
function firstSection(code: string): string {
  let quoted = false;
  let bracket = false;
  for (let k = 0; k < code.length; k++) {
    const c = code[k]!;
    if (c === '\\' && !quoted) k++;
    else if (c === '"') quoted = !quoted;
    else if (!quoted && c === '[') bracket = true;
    else if (!quoted && c === ']') bracket = false;
    else if (c === ';' && !quoted && !bracket) return code.slice(0, k);
  }
  return code;
}

/** The section without quoted texts, bracketed parts, escaped characters and "_x" and "*x" pairs. */
const stripped = (section: string) => section.replace(/"[^"]*"|\[[^\]]*\]|\\.|_.|\*./g, '');

const pad = (n: number, width = 2) => String(n).padStart(width, '0');

function withSeparators(text: string): string {
  const [int, frac] = text.split('.');
  const sign = int!.startsWith('-') ? '-' : '';
  const digits = sign ? int!.slice(1) : int!;
  const grouped = digits.replace(/\B(?=(\d{3})+(?!\d))/g, ',');
  return sign + grouped + (frac !== undefined ? '.' + frac : '');
}

export function formatNumber(value: number, code: string, date1904 = false): string {
  const raw = firstSection(code);
  if (/\[h+\]/i.test(raw)) {
    const seconds = Math.round(Math.abs(value) * 86_400);
    const h = Math.floor(seconds / 3600);
    const m = Math.floor((seconds % 3600) / 60);
    const s = seconds % 60;
    return (value < 0 ? '-' : '') + h + ':' + pad(m) + (/s/i.test(stripped(raw)) ? ':' + pad(s) : '');
  }
  const section = stripped(raw);
  const lower = section.toLowerCase();
  const isDate = /[dy]/.test(lower);
  const isTime = /[hs]/.test(lower);
  if (isDate || isTime) {
    const days = date1904 ? value + 1461 : value < 60 ? value : value - 1;
    const moment = new Date(Math.round(Date.UTC(1899, 11, 31) + days * 86_400_000));
    const parts: string[] = [];
    if (isDate) parts.push(`${pad(moment.getUTCFullYear(), 4)}-${pad(moment.getUTCMonth() + 1)}-${pad(moment.getUTCDate())}`);
    if (isTime) {
      const h = moment.getUTCHours();
      const seconds = /s/.test(lower) ? ':' + pad(moment.getUTCSeconds()) : '';
      if (/am\/pm|a\/p/.test(lower)) parts.push(`${h % 12 === 0 ? 12 : h % 12}:${pad(moment.getUTCMinutes())}${seconds} ${h < 12 ? 'AM' : 'PM'}`);
      else parts.push(`${pad(h)}:${pad(moment.getUTCMinutes())}${seconds}`);
    }
    return parts.join(' ');
  }
  const dot = section.indexOf('.');
  const decimals = dot < 0 ? 0 : /^0*/.exec(section.slice(dot + 1))![0].length;
  if (/E[+-]/i.test(section)) return value.toExponential(decimals).toUpperCase();
  if (section.includes('%')) return (value * 100).toFixed(decimals) + '%';
  if (decimals > 0 || section.includes('#,##0') || section.trim() === '0') {
    const fixed = value.toFixed(decimals);
    return section.includes(',') ? withSeparators(fixed) : fixed;
  }
  return String(Number(value.toPrecision(15)));
}
