/**
 * The page's side of the attached-control relay: each "vrl-control-request" event becomes a
 * request of the command service, and its answer goes back with `resolve_attached_control_request`.
 * Once it listens, the page declares itself ready with `mark_attached_control_ready`, naming its
 * event stream: the program then sends its requests to this page alone (the newest ready page).
 */
import type { VrlCommandRequest, VrlCommandResponse, VrlCommandService, VrlRegionRequest, VrlTuningMutation } from './vrlCommandService';

/** The event's payload: the request as the native side checked it. */
export interface AttachedControlRequestEvent {
  protocol?: string;
  sessionId?: string;
  nonce?: string;
  requestId: string;
  command: string;
  stateRevision?: number | null;
  payload?: unknown;
}

export interface AttachedControlBridgeOptions {
  service: VrlCommandService;
  /** Subscribes to the request event; gives the function that stops listening. */
  listen?: (handler: (event: AttachedControlRequestEvent) => void) => (() => void) | Promise<() => void>;
  respond?: (requestId: string, response: VrlCommandResponse) => Promise<unknown>;
  markReady?: () => Promise<unknown>;
}

const NO_REGION: VrlRegionRequest = { minX: 0, minZ: 0, maxX: 0, maxZ: 0, gridSize: 0, topN: 0, seaLevel: 0, levelMaxY: 320 };

function payloadMember(payload: unknown, key: string): unknown {
  return typeof payload === 'object' && payload !== null ? (payload as Record<string, unknown>)[key] : undefined;
}

/** The service's request for one event. */
export function commandRequestFromEvent(event: AttachedControlRequestEvent): VrlCommandRequest {
  const { command, requestId, payload } = event;
  switch (command) {
    case 'tuning.set':
      return {
        command,
        requestId,
        stateRevision: event.stateRevision ?? -1,
        mutation: (payloadMember(payload, 'mutation') as VrlTuningMutation | undefined) ?? { control: '', value: Number.NaN },
      };
    case 'tuning.get':
      return { command, requestId, control: payloadMember(payload, 'control') as string | undefined };
    case 'analytics.region':
      return { command, requestId, region: (payloadMember(payload, 'region') as VrlRegionRequest | undefined) ?? NO_REGION };
    default:
      return { command, requestId };
  }
}

async function defaultListen(handler: (event: AttachedControlRequestEvent) => void): Promise<() => void> {
  const { getNativeBridge } = await import('../bridge/nativeBridge');
  const bridge = getNativeBridge();
  const stop = bridge.listen('vrl-control-request', (payload) => handler(payload as AttachedControlRequestEvent));
  // Ready only once the stream is connected: a request sent to this page before would be lost.
  await bridge.whenEventsOpen();
  return stop;
}

async function defaultRespond(requestId: string, response: VrlCommandResponse): Promise<unknown> {
  const [{ getNativeBridge }, { invokeNativeCommand }] = await Promise.all([
    import('../bridge/nativeBridge'),
    import('../bridge/nativeCommands.generated'),
  ]);
  return invokeNativeCommand(getNativeBridge().invoke, 'resolve_attached_control_request', { requestId, response });
}

async function defaultMarkReady(): Promise<unknown> {
  const [{ getNativeBridge }, { invokeNativeCommand }] = await Promise.all([
    import('../bridge/nativeBridge'),
    import('../bridge/nativeCommands.generated'),
  ]);
  const bridge = getNativeBridge();
  return invokeNativeCommand(bridge.invoke, 'mark_attached_control_ready', { eventStream: bridge.pageStreamName ?? null });
}

/** Starts listening; resolves to the function that stops. A replaced `listen` alone makes no ready call. */
export async function startAttachedControlBridge(options: AttachedControlBridgeOptions): Promise<() => void> {
  const listen = options.listen ?? defaultListen;
  const respond = options.respond ?? defaultRespond;
  const markReady = options.markReady ?? (options.listen ? undefined : defaultMarkReady);

  const stop = await listen((event) => {
    void (async () => {
      const response = await options.service.execute(commandRequestFromEvent(event));
      // The answer names the control session, not the page's own render session.
      const answer = event.sessionId ? { ...response, sessionId: event.sessionId } : response;
      await respond(event.requestId, answer);
    })().catch(() => {
      // An answer that cannot be delivered changes nothing here: the program times the request out.
    });
  });
  try {
    await markReady?.();
  } catch (error) {
    stop();
    throw error;
  }
  return stop;
}
