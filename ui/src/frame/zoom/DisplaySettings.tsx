import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import type { SettingsRow } from '../registry';
import { useStore } from '../../shared/store';
import { ZOOM_MAX, ZOOM_MIN, ZOOM_STEP, type Zoom } from './zoom';

/** The display-size row of the settings' general section. */
export function makeDisplaySettings(zoom: Zoom) {
  return function DisplaySettings({ row }: { row: SettingsRow }) {
    const { t } = useTranslation();
    const { zoom: value, cap } = useStore(zoom.state);
    const [local, setLocal] = useState<number | null>(null);
    const shown = local ?? value;
    const commit = () => {
      if (local !== null) zoom.set(local);
      setLocal(null);
    };
    return row({
      label: t('desktop.display.label'),
      description: cap < ZOOM_MAX ? t('desktop.display.descCapped', { max: cap }) : undefined,
      control: (
        <div className="vz-zoom">
          <input
            type="range"
            min={ZOOM_MIN}
            max={ZOOM_MAX}
            step={ZOOM_STEP}
            value={shown}
            aria-label={t('desktop.display.label')}
            onChange={(e) => setLocal(Math.min(cap, Number(e.target.value)))}
            onPointerUp={commit}
            onPointerCancel={commit}
            onKeyUp={commit}
            onBlur={commit}
          />
          <span className="vz-zoom-value">{shown}%</span>
          <button type="button" className="vz-button" disabled={value === 100} onClick={() => zoom.set(100)}>
            {t('desktop.display.reset')}
          </button>
        </div>
      ),
    });
  };
}
