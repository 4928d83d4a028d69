import type { ComponentType } from 'react';
import { useTranslation } from 'react-i18next';
import { version } from '../../../package.json';
import { LANGUAGE_NAMES, LANGUAGES, isLanguage } from '../../i18n';
import { desktopExtension, services } from '../registry';
import { currentPlatform, offeredThemes, setTheme, useTheme, type Theme } from '../theme/theme';
import { tour } from '../tour/tour';
import { settingsRow as row } from './SettingsRow';

export const SECTION_KEYS = [
  'account.title',
  'settings.general',
  'settings.backupTitle',
  'settings.internalization',
  'mcp.connectionsTitle',
  'settings.about',
  'settings.feedback',
  'settings.devOnly',
] as const;

function LanguageRow() {
  const { t, i18n } = useTranslation();
  const lang = isLanguage(i18n.language) ? i18n.language : 'en';
  // Uncontrolled: a render that commits between the choice and its change event would otherwise
  // put the old language back into the box before the handler reads it. Only this box changes the
  // window's language, so the box always shows it.
  return row({
    label: t('settings.language'),
    control: (
      <select className="vz-select" defaultValue={lang} aria-label={t('settings.language')} onChange={(e) => void i18n.changeLanguage(e.target.value)}>
        {LANGUAGES.map((l) => (
          <option key={l} value={l}>
            {LANGUAGE_NAMES[l]}
          </option>
        ))}
      </select>
    ),
  });
}

const THEME_LABEL: Record<Theme, string> = { light: 'settings.themeLight', dark: 'settings.themeDark', glass: 'settings.themeGlass' };

function ThemeRow() {
  const { t } = useTranslation();
  const theme = useTheme();
  return row({
    label: t('settings.theme'),
    control: (
      <div className="vz-segmented" role="group" aria-label={t('settings.theme')}>
        {offeredThemes(currentPlatform()).map((th) => (
          <button key={th} type="button" className="vz-button" aria-pressed={theme === th} onClick={() => setTheme(th)}>
            {t(THEME_LABEL[th])}
          </button>
        ))}
      </div>
    ),
  });
}

function TourRow() {
  const { t } = useTranslation();
  return row({
    label: t('tour.replayRowLabel'),
    control: (
      <button
        type="button"
        className="vz-button"
        onClick={() => {
          tour.replay();
          services.wiki.loadInbox().catch(() => {});
        }}
      >
        {t('tour.replay')}
      </button>
    ),
  });
}

function General() {
  const ext = desktopExtension();
  const { AgentSettings, DisplaySettings } = ext ?? {};
  return (
    <>
      {AgentSettings && <AgentSettings row={row} />}
      <LanguageRow />
      {DisplaySettings && <DisplaySettings row={row} />}
      <ThemeRow />
      <TourRow />
    </>
  );
}

function Backup() {
  const Own = services.settingsContent['settings.backupTitle'];
  const Vault = desktopExtension()?.VaultSettings;
  // the section's own body places the vault row among its rows
  if (Own) return <Own />;
  return Vault ? <Vault row={row} /> : null;
}

function About() {
  const { t } = useTranslation();
  const UpdateCheck = desktopExtension()?.UpdateCheck;
  return UpdateCheck ? <UpdateCheck version={version} row={row} /> : row({ label: t('settings.version'), description: version });
}

function Section({ titleKey, Body }: { titleKey: string; Body: ComponentType }) {
  const { t } = useTranslation();
  return (
    <section className="vz-section">
      <h2>{t(titleKey)}</h2>
      <Body />
    </section>
  );
}

/** The settings page: sections in a fixed order, the desktop's rows in their slots. */
export default function SettingsPage() {
  const ext = desktopExtension();
  const bodies: Partial<Record<string, ComponentType>> = {
    ...services.settingsContent,
    'settings.general': General,
    'settings.about': About,
  };
  if (services.settingsContent['settings.backupTitle'] || ext?.VaultSettings) bodies['settings.backupTitle'] = Backup;
  return (
    <div className="vz-settings-page">
      {SECTION_KEYS.map((key) => {
        const Body = bodies[key];
        return Body ? <Section key={key} titleKey={key} Body={Body} /> : null;
      })}
    </div>
  );
}
