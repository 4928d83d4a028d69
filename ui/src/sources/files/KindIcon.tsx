// Small icons of file kinds and folders, 16 px on a 24-unit grid.
import type { FileKind } from './kind';

const PAGE = 'M6 3.5h8l4 4V20a.5.5 0 0 1-.5.5h-11A.5.5 0 0 1 6 20V4a.5.5 0 0 1 .5-.5zM14 3.5V8h4';
const MARKS: Partial<Record<FileKind, string>> = {
  note: 'M9 12h6M9 15h6M9 18h4',
  text: 'M9 12h6M9 15h6M9 18h6',
  code: 'M10 12.5 8.5 14.5 10 16.5M14 12.5l1.5 2-1.5 2',
  drawing: 'M9 17.5c1.5-3 3-4 6-5M13.5 11l2 2',
  web: 'M12 11a3.5 3.5 0 1 0 0 7 3.5 3.5 0 0 0 0-7zM8.5 14.5h7',
  pdf: 'M9 16.5v-4h1.5a1 1 0 0 1 0 2H9M13 16.5v-4h1a2 2 0 0 1 0 4z',
  word: 'M8.5 12l1.2 5 1.3-3.5 1.3 3.5 1.2-5',
  sheet: 'M8.5 11.5h7v6h-7zM8.5 14.5h7M12 11.5v6',
  slides: 'M8.5 11.5h7v4.5h-7zM12 16v2',
  csv: 'M8.5 12h7M8.5 15h7M8.5 18h7M11 11v8',
  image: 'M8.5 17.5l2.5-3 2 2 1.5-1.5 1 2.5zM10 12.5a.8.8 0 1 0 0 .1',
  video: 'M10 12v5l4-2.5z',
  audio: 'M11 17.5a1 1 0 1 1 0-.1V12l4-1v5',
};
const FOLDER = 'M3.5 7A1.5 1.5 0 0 1 5 5.5h4l2 2h8A1.5 1.5 0 0 1 20.5 9v9a1.5 1.5 0 0 1-1.5 1.5H5A1.5 1.5 0 0 1 3.5 18z';

export function KindIcon({ kind, size = 16 }: { kind: FileKind | 'folder'; size?: number }) {
  const d = kind === 'folder' ? FOLDER : `${PAGE}${MARKS[kind] ? ' ' + MARKS[kind] : ''}`;
  return (
    <svg className={`vz-kind vz-kind-${kind}`} width={size} height={size} viewBox="0 0 24 24" fill="none" stroke="currentColor"
      strokeWidth="1.5" strokeLinecap="round" strokeLinejoin="round" aria-hidden="true">
      <path d={d} />
    </svg>
  );
}
