// The ISO 639-1 code list (iso-639-1, pinned): the only operation used is the list of codes.
import ISO6391 from 'iso-639-1';

export function isoLanguageCodes(): readonly string[] {
  return ISO6391.getAllCodes();
}
