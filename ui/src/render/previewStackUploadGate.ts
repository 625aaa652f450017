/**
 * Preview stack upload gate: uploads a stack once per signature and lets a second request for
 * the same signature join the upload in flight. The map keeps one gate per render layer.
 */
import type { PreviewStackUploadDiagnostics, PreviewStackUploadInput, PreviewStackUploadResult } from './previewStackUpload';

export type PreviewStackGateInput = Omit<PreviewStackUploadInput, 'mdfMode'>;
export type PreviewStackUploader = (revision: string, input: PreviewStackGateInput) => Promise<PreviewStackUploadDiagnostics>;

export function previewStackUploadSignature(revision: string, input: PreviewStackGateInput): string {
  const { session, sourceProfile } = input;
  const snapshot = sourceProfile.snapshot;
  const keys = [...new Set(snapshot.selectedPreviewSourceKeys)].sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
  return [
    revision,
    session.seed,
    session.dimension,
    session.sourceStackFingerprint,
    sourceProfile.status,
    snapshot.seed,
    snapshot.dimension,
    snapshot.mapViewMode,
    String(snapshot.yLevel),
    snapshot.sourcePath || 'vanilla',
    keys.join(','),
    String(input.previewHeightLimit ?? 512),
    input.previewStackOverride?.sourceStackFingerprint ?? '',
    sourceProfile.nativeSummary?.fingerprint ?? '',
  ].join('|');
}

export interface PreviewStackUploadGate {
  ensureUploaded(revision: string, input: PreviewStackGateInput): Promise<PreviewStackUploadResult>;
  reset(): void;
}

export function createPreviewStackUploadGate(uploader: PreviewStackUploader): PreviewStackUploadGate {
  let remembered: { signature: string; diagnostics: PreviewStackUploadDiagnostics } | undefined;
  let inFlight: { signature: string; promise: Promise<PreviewStackUploadDiagnostics> } | undefined;
  // A reset also disowns uploads still in flight: their late success must not be remembered.
  let epoch = 0;

  async function ensureUploaded(revision: string, input: PreviewStackGateInput): Promise<PreviewStackUploadResult> {
    const signature = previewStackUploadSignature(revision, input);
    if (remembered && remembered.signature === signature) {
      return { ...remembered.diagnostics, signature, status: 'cached' };
    }
    if (inFlight && inFlight.signature === signature) {
      const diagnostics = await inFlight.promise;
      return { ...diagnostics, signature, status: 'joined' };
    }
    const startedEpoch = epoch;
    const promise = uploader(revision, input).then((diagnostics) => {
      if (startedEpoch === epoch) remembered = { signature, diagnostics };
      return diagnostics;
    });
    const record = { signature, promise };
    inFlight = record;
    const settle = () => {
      if (inFlight === record) inFlight = undefined;
    };
    promise.then(settle, settle);
    const diagnostics = await promise;
    return { ...diagnostics, signature, status: 'uploaded' };
  }

  function reset(): void {
    epoch += 1;
    remembered = undefined;
    inFlight = undefined;
  }

  return { ensureUploaded, reset };
}
