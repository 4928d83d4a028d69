// The zoom bar of images and PDFs: "−", the scale in per cent or the fit state, "+".
import { useTranslation } from 'react-i18next';
import type { Zoom } from './zoom';

export function ZoomBar({ zoom, scale, fitLabel, onStep, onFit }: {
  zoom: Zoom;
  scale: number;
  fitLabel: string;
  onStep: (direction: 'in' | 'out') => void;
  onFit: () => void;
}) {
  const { t } = useTranslation();
  const fit = zoom === 'fit';
  return (
    <span className="vz-zoom-bar">
      <button type="button" className="vz-icon-button" aria-label={t('desktop.sources.zoom.out')} title={t('desktop.sources.zoom.out')} onClick={() => onStep('out')}>
        −
      </button>
      <button
        type="button"
        className="vz-zoom-scale"
        data-fit={fit ? '' : undefined}
        title={fit ? t(fitLabel) : undefined}
        aria-label={fit ? t(fitLabel) : undefined}
        onClick={onFit}
      >
        {t('desktop.sources.zoom.percent', { percent: Math.round(scale * 100) })}
      </button>
      <button type="button" className="vz-icon-button" aria-label={t('desktop.sources.zoom.in')} title={t('desktop.sources.zoom.in')} onClick={() => onStep('in')}>
        +
      </button>
    </span>
  );
}
