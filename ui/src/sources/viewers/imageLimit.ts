// The text shown for an image over the reader's limit: its size in MiB rounded up to a tenth, the
// limit in MiB with at most one decimal, numbers in the interface language's format.
import type { TFunction } from 'i18next';

const MIB = 1024 * 1024;

export function imageTooLargeText(t: TFunction, language: string, size: number | null, limit: number | null): string {
  if (limit === null || !(limit > 0)) return t('desktop.sources.image.tooLargeNoLimit');
  const format = new Intl.NumberFormat(language, { maximumFractionDigits: 1 });
  const limitText = format.format(Math.round((limit / MIB) * 10) / 10);
  if (size === null || !(size >= 0)) return t('desktop.sources.image.tooLargeNoSize', { limit: limitText });
  const sizeText = format.format(Math.ceil(Math.round((size / MIB) * 10 * 1e6) / 1e6) / 10);
  return t('desktop.sources.image.tooLarge', { size: sizeText, limit: limitText });
}
