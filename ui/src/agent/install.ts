// The agent subsystem's parts for the frame: the volume confirmation dialog of the main window.
import type { Services } from '../frame/registry';
import { makeAgentConfirmDialog } from './mcp/AgentConfirmDialog';
import { volumeConfirm } from './mcp/start';

export function agentServices(): Partial<Services> {
  return { slots: { AgentConfirmDialog: makeAgentConfirmDialog(volumeConfirm) } };
}
