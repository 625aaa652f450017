export interface DiscoveryRecord {
  protocol: string;
  sessionId: string;
  pid: number;
  pipeName: string;
  nonce: string;
  ready: boolean;
}
export function readDiscoveryFiles(folder: string): Array<{ path: string; text: string; record: DiscoveryRecord }>;
export function attachedRequest(
  record: DiscoveryRecord,
  requestId: string,
  command: string,
  extra?: Record<string, unknown>,
): Record<string, unknown>;
export function sendAttached(pipeName: string, request: Record<string, unknown> | string): Promise<string>;
