// The capsules over an HTML page while editing: at a selection the format commands (bold,
// italic, underline, text colour, clear formatting, link, Chat); at a picked block moving,
// replacing an image, deleting and Chat. The buttons keep the frame's selection.
import { useLayoutEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';

export type Box = { left: number; top: number; width: number; height: number };
export type FormatCommand = 'bold' | 'italic' | 'underline' | 'color' | 'clearFormat' | 'link';

export const TEXT_COLOR_KEY = 'varzo.desktop.html.textColor';
export const PALETTE = ['#000000', '#7f7f7f', '#ff0000', '#ffc000', '#00b050', '#0070c0', '#7030a0'] as const;

const COLOR = /^#[0-9a-f]{6}$/i;

export function lastTextColor(): string | null {
  try {
    const v = localStorage.getItem(TEXT_COLOR_KEY);
    return v && COLOR.test(v) ? v.toLowerCase() : null;
  } catch {
    return null;
  }
}

function keepTextColor(color: string) {
  try {
    localStorage.setItem(TEXT_COLOR_KEY, color.toLowerCase());
  } catch {
    // the colour is used now and not remembered
  }
}

/** A link address the frame may set: not blank, and not a javascript:, vbscript: or data: address. */
export function usableLink(address: string): boolean {
  const a = address.trim();
  // Browsers drop controls and blanks in an address's scheme, so "java\tscript:" counts too.
  const bare = [...a].filter((c) => c.charCodeAt(0) > 0x20).join('');
  return a !== '' && !/^(javascript|vbscript|data):/i.test(bare);
}

// Presses on the capsules never take the focus from the frame's text.
const keep = (e: React.MouseEvent) => {
  if (!(e.target instanceof HTMLInputElement)) e.preventDefault();
};

/** Centred above the box (below it near the top), its middle moved so that it stays inside `within`. */
function usePlace(at: Box, within: Box | null): [React.RefObject<HTMLDivElement | null>, React.CSSProperties] {
  const ref = useRef<HTMLDivElement>(null);
  const [half, setHalf] = useState(0);
  useLayoutEffect(() => {
    const w = ref.current?.offsetWidth ?? 0;
    if (Math.abs(w / 2 - half) > 1) setHalf(w / 2);
  });
  const lo = (within?.left ?? 0) + half + 4;
  const hi = (within ? within.left + within.width : window.innerWidth) - half - 4;
  const left = hi > lo ? Math.min(Math.max(lo, at.left + at.width / 2), hi) : at.left + at.width / 2;
  return [ref, at.top > 56 ? { left, top: at.top - 8 } : { left, top: at.top + at.height + 8, transform: 'translate(-50%, 0)' }];
}

export function FormatCapsule({
  at,
  within,
  state,
  onCommand,
  onChat,
}: {
  at: Box;
  /** The frame's box: the capsule stays inside it. */
  within: Box | null;
  state: { b: boolean; i: boolean; u: boolean };
  onCommand: (cmd: FormatCommand, value?: string) => void;
  onChat?: () => void;
}) {
  const { t } = useTranslation();
  const [ref, style] = usePlace(at, within);
  const [open, setOpen] = useState<null | 'color' | 'link'>(null);
  const [address, setAddress] = useState('');
  const [last, setLast] = useState(lastTextColor);
  const color = (c: string) => {
    keepTextColor(c);
    setLast(c.toLowerCase());
    setOpen(null);
    onCommand('color', c.toLowerCase());
  };
  const toggle = (label: string, cmd: FormatCommand, on: boolean, glyph: React.ReactNode) => (
    <button type="button" aria-label={label} title={label} aria-pressed={on} onClick={() => onCommand(cmd)}>
      {glyph}
    </button>
  );
  const applyLink = () => {
    if (usableLink(address)) onCommand('link', address.trim());
    setAddress('');
    setOpen(null);
  };
  return (
    <div className="vz-html-capsule" role="toolbar" aria-label={t('desktop.sources.html.format')} ref={ref} style={style} onMouseDown={keep}>
      {toggle(t('desktop.sources.html.bold'), 'bold', state.b, <b>B</b>)}
      {toggle(t('desktop.sources.html.italic'), 'italic', state.i, <i>I</i>)}
      {toggle(t('desktop.sources.html.underline'), 'underline', state.u, <u>U</u>)}
      <button type="button" aria-expanded={open === 'color'} onClick={() => setOpen(open === 'color' ? null : 'color')}>
        {t('desktop.sources.html.textColor')}
      </button>
      {last && (
        <button type="button" className="vz-html-swatch" aria-label={t('desktop.sources.html.colorNamed', { color: last })} title={last} style={{ background: last }} onClick={() => color(last)} />
      )}
      <button type="button" onClick={() => onCommand('clearFormat')}>
        {t('desktop.sources.html.clearFormat')}
      </button>
      <button type="button" aria-expanded={open === 'link'} onClick={() => setOpen(open === 'link' ? null : 'link')}>
        {t('desktop.sources.html.link')}
      </button>
      {onChat && (
        <button type="button" onClick={onChat}>
          {t('desktop.sources.html.chat')}
        </button>
      )}
      {open === 'color' && (
        <div className="vz-html-capsule-more">
          {PALETTE.map((c) => (
            <button key={c} type="button" className="vz-html-swatch" aria-label={t('desktop.sources.html.colorNamed', { color: c })} title={c} style={{ background: c }} onClick={() => color(c)} />
          ))}
          <label className="vz-html-custom">
            {t('desktop.sources.html.customColor')}
            <input type="color" defaultValue={last ?? '#000000'} onChange={(e) => color(e.target.value)} />
          </label>
        </div>
      )}
      {open === 'link' && (
        <form
          className="vz-html-capsule-more"
          onSubmit={(e) => {
            e.preventDefault();
            applyLink();
          }}
        >
          <input type="url" autoFocus placeholder={t('desktop.sources.html.pasteLink')} aria-label={t('desktop.sources.html.pasteLink')} value={address} onChange={(e) => setAddress(e.target.value)} />
          <button type="submit">{t('desktop.sources.html.apply')}</button>
        </form>
      )}
    </div>
  );
}

export function BlockCapsule({
  at,
  within,
  image,
  canMoveUp,
  canMoveDown,
  onMove,
  onReplaceImage,
  onDelete,
  onChat,
}: {
  at: Box;
  within: Box | null;
  image: boolean;
  canMoveUp: boolean;
  canMoveDown: boolean;
  onMove: (up: boolean) => void;
  onReplaceImage?: () => void;
  onDelete: () => void;
  onChat?: () => void;
}) {
  const { t } = useTranslation();
  const [ref, style] = usePlace(at, within);
  return (
    <div className="vz-html-capsule" role="toolbar" aria-label={t('desktop.sources.html.format')} ref={ref} style={style} onMouseDown={keep}>
      <button type="button" disabled={!canMoveUp} onClick={() => onMove(true)}>
        {t('desktop.sources.html.moveUp')}
      </button>
      <button type="button" disabled={!canMoveDown} onClick={() => onMove(false)}>
        {t('desktop.sources.html.moveDown')}
      </button>
      {image && onReplaceImage && (
        <button type="button" onClick={onReplaceImage}>
          {t('desktop.sources.html.replaceImage')}
        </button>
      )}
      <button type="button" className="vz-html-danger" onClick={onDelete}>
        {t('desktop.sources.html.delete')}
      </button>
      {onChat && (
        <button type="button" onClick={onChat}>
          {t('desktop.sources.html.chat')}
        </button>
      )}
    </div>
  );
}
