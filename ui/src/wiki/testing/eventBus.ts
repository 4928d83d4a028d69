/**
 * In-process event bus standing in for the framework's event plug-in between app windows:
 * `emit` reaches every window's listeners (the emitting one too, as the plug-in's emit-to-all
 * does), asynchronously.
 */
export type EventHandler = (event: { event: string; payload: unknown; windowLabel: string }) => void;

export interface WindowEvents {
  label: string;
  emit(event: string, payload?: unknown): Promise<void>;
  listen(event: string, handler: EventHandler): () => void;
}

export class InProcessEventBus {
  private readonly listeners = new Map<string, Set<{ label: string; handler: EventHandler }>>();

  window(label: string): WindowEvents {
    return {
      label,
      emit: async (event, payload) => {
        await new Promise((r) => setTimeout(r, 0));
        for (const l of [...(this.listeners.get(event) ?? [])]) l.handler({ event, payload, windowLabel: label });
      },
      listen: (event, handler) => {
        const entry = { label, handler };
        let set = this.listeners.get(event);
        if (!set) this.listeners.set(event, (set = new Set()));
        set.add(entry);
        return () => set.delete(entry);
      },
    };
  }

  /** the window-destroyed event: drops every listener of that window */
  destroy(label: string): void {
    for (const set of this.listeners.values()) for (const e of [...set]) if (e.label === label) set.delete(e);
  }
}
