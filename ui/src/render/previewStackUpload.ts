/** What a preview stack upload takes and what it answers. */
import type { NativeSourceProfilePreviewStackPayload } from './previewStackPayload';
import type { RenderSession } from './renderSession';
import type { PreviewStackLevel } from './stackLevel';

export type PreviewStackSourceKind = 'vanilla' | 'profile' | 'vanilla-fallback';

export interface PreviewStackUploadDiagnostics {
  sourceKind: PreviewStackSourceKind;
  sourceStackFingerprint: string;
  surfaceDensityFunctionId: string;
  terrainDensityFunctionId: string;
  /** With source kind "vanilla-fallback": why the profile's stack could not be loaded. */
  fallbackReason?: string;
  /** The installed stack's sea and height range. */
  level: PreviewStackLevel;
  /** What the profile stack's build met (a vanilla stack has none). */
  stackWarnings?: readonly string[];
}

export interface PreviewStackUploadResult extends PreviewStackUploadDiagnostics {
  signature: string;
  status: 'uploaded' | 'cached' | 'joined';
}

/** The parts of a source profile state that stack uploads read. */
export interface UploadSourceProfileSnapshot {
  sourcePath?: string;
  seed: string;
  dimension: string;
  mapViewMode: string;
  yLevel: number;
  mdfMode?: boolean;
  selectedPreviewSourceKeys: readonly string[];
}

export interface UploadSourceProfileSummary {
  fingerprint?: string;
  previewSources?: ReadonlyArray<{ key: string; contentFingerprint?: string }>;
}

export interface UploadSourceProfileState {
  status: 'vanilla' | 'restored' | 'invalid';
  snapshot: UploadSourceProfileSnapshot;
  nativeSummary?: UploadSourceProfileSummary | null;
}

export interface PreviewStackUploadInput {
  session: RenderSession;
  sourceProfile: UploadSourceProfileState;
  mdfMode?: boolean;
  previewHeightLimit?: number;
  previewStackOverride?: NativeSourceProfilePreviewStackPayload | null;
}
