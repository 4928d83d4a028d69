// The tree's actions reach the workspace through the gate; tests give their own ports.
import i18next from 'i18next';
import { files } from '../../desktop/files';
import { emit } from '../../desktop/transport';
import { workspace } from '../../desktop/workspace';
import { capabilities } from '../../shared/platform';
import { sourcesRuntime } from '../runtime';
import type { TreePorts } from './actions';

export function treePorts(): TreePorts {
  const rt = sourcesRuntime();
  return {
    create: (kind, dir, name) => workspace.create(kind, dir, name),
    rename: (path, name) => workspace.renameEntry(path, name),
    move: (path, dir) => workspace.moveEntry(path, dir),
    remove: (path) => workspace.deleteEntry(path),
    list: (dir) => workspace.list(dir),
    readText: (path) => workspace.readFile(path),
    writeText: (path, content) => workspace.writeText(path, content),
    importDropped: (dir, paths) => files.importDropped(dir, paths),
    paste: (dir) => files.pasteFiles(dir),
    copy: (path) => files.copyFile(path),
    emit: (event, payload) => emit(event, payload),
    saves: rt.saves,
    state: rt.state,
    followers: rt.followers,
    label: rt.label,
    workspace: () => rt.state.get().workspace ?? '',
    hasTrash: () => capabilities.get().trash,
    t: (key, values) => i18next.t(key, values),
  };
}
