// The bar above a viewer: back and forward, the file's path, then the viewer's own controls.
import type { ReactNode } from 'react';
import { TabNav } from '../tabs/TabNav';
import './viewers.css';

export function ViewerBar({ tabKey, path, children }: { tabKey: string; path: string; children?: ReactNode }) {
  return (
    <div className="vz-viewer-bar">
      <TabNav tabKey={tabKey} />
      <span className="vz-viewer-path" title={path}>
        {path}
      </span>
      {children}
    </div>
  );
}
