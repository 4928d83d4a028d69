import type { SettingsRow } from '../registry';

/** The row-drawing function handed to the rows of the settings page. */
export const settingsRow: SettingsRow = ({ label, description, control, danger }) => (
  <div className={`vz-row${danger ? ' vz-danger' : ''}`}>
    <div className="vz-row-text">
      <div className="vz-row-label">{label}</div>
      {description !== undefined && description !== null && description !== '' && <div className="vz-row-desc">{description}</div>}
    </div>
    {control !== undefined && <div className="vz-row-control">{control}</div>}
  </div>
);
