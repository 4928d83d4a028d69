// The words of the demo volume: five top-level chapters of cloud and delivery topics, four
// chapters' worth of pages each, every page a title, its key idea and the idea's key word, and
// the filed conversations they came from.

export type DemoPageText = readonly [title: string, idea: string, keyWord: string];

export interface DemoChapter {
  path: string;
  pages: readonly [DemoPageText, DemoPageText, DemoPageText, DemoPageText];
}

export const DEMO_CHAPTERS: readonly DemoChapter[] = [
  { path: 'Cloud/Architecture', pages: [
    ['Well-architected reviews', 'A review checks a workload against reliability, security, cost and performance pillars.', 'pillars'],
    ['Multi-region design', 'Running in several regions keeps a service up when one region fails.', 'regions'],
    ['Stateless services', 'A stateless service keeps no session data, so any instance can answer any request.', 'instance'],
    ['Autoscaling groups', 'Autoscaling adds or removes instances as the load changes.', 'load'],
  ] },
  { path: 'Cloud/Networking', pages: [
    ['Virtual private clouds', 'A virtual private cloud is an isolated network with its own address ranges.', 'isolated'],
    ['Load balancers', 'A load balancer spreads requests over healthy targets.', 'healthy'],
    ['Content delivery networks', 'A content delivery network serves cached content from locations near the user.', 'cached'],
    ['DNS routing policies', 'Routing policies answer a name with different addresses by latency, weight or health.', 'latency'],
  ] },
  { path: 'Cloud/Storage', pages: [
    ['Object storage', 'Object storage keeps files as objects in buckets, addressed by key.', 'buckets'],
    ['Block volumes', 'A block volume is a virtual disk attached to one machine.', 'disk'],
    ['Storage classes', 'Colder storage classes cost less to keep and more to read.', 'read'],
    ['Backups and snapshots', 'A snapshot captures a volume at a point in time for later restore.', 'snapshot'],
  ] },
  { path: 'Cloud/Security', pages: [
    ['Identity and access management', 'Access policies grant each identity only the permissions it needs.', 'permissions'],
    ['Encryption at rest', 'Data at rest is encrypted with keys held in a key management service.', 'keys'],
    ['Secrets management', 'Secrets live in a vault and reach applications at run time, never in code.', 'vault'],
    ['Network security groups', 'Security groups allow or deny traffic to instances by port and source.', 'port'],
  ] },
  { path: 'Cloud/Cost', pages: [
    ['Reserved capacity', 'Committing to capacity for a year or more lowers its price.', 'price'],
    ['Spot instances', 'Spot instances are cheap spare capacity that can be taken back at short notice.', 'spare'],
    ['Cost allocation tags', 'Tags on resources let each team see what it spends.', 'team'],
    ['Rightsizing', 'Rightsizing moves workloads to the smallest machine that still meets demand.', 'smallest'],
  ] },
  { path: 'Platform/Kubernetes', pages: [
    ['Pods and deployments', 'A deployment keeps the wanted number of pod replicas running.', 'replicas'],
    ['Services and ingress', 'A service gives pods one stable address; an ingress routes outside traffic to services.', 'stable'],
    ['ConfigMaps and secrets', 'Configuration is kept apart from images and mounted into pods.', 'images'],
    ['Horizontal pod autoscaling', 'The autoscaler changes the replica count from observed metrics.', 'metrics'],
  ] },
  { path: 'Platform/Observability', pages: [
    ['Metrics, logs and traces', 'Metrics count, logs describe events and traces follow one request across services.', 'request'],
    ['Service level objectives', 'An objective sets the share of good events a service must reach.', 'share'],
    ['Alerting on symptoms', 'Alerts on what users feel beat alerts on every internal cause.', 'users'],
    ['Distributed tracing', 'Trace context travels with each call so spans join into one trace.', 'spans'],
  ] },
  { path: 'Platform/Infrastructure as Code', pages: [
    ['Declarative infrastructure', 'Infrastructure is described as the wanted state and a tool makes it so.', 'state'],
    ['State files and drift', 'Drift is the difference between the recorded state and what really runs.', 'recorded'],
    ['Modules and reuse', 'Modules package common infrastructure so teams reuse tested building blocks.', 'tested'],
    ['Policy as code', 'Policies written as code are checked before a change is applied.', 'checked'],
  ] },
  { path: 'Platform/Service Mesh', pages: [
    ['Sidecar proxies', 'A sidecar proxy beside each service handles its network traffic.', 'proxy'],
    ['Mutual TLS', 'Mutual TLS lets both sides of a call prove who they are.', 'prove'],
    ['Traffic splitting', 'Traffic splitting sends a share of requests to a new version.', 'version'],
    ['Retries and timeouts', 'Bounded retries with timeouts stop one slow service from stalling others.', 'slow'],
  ] },
  { path: 'MLOps/Data', pages: [
    ['Data versioning', 'Versioned datasets let a training run be repeated exactly.', 'repeated'],
    ['Data validation', 'Validation checks schema and value ranges before data reaches training.', 'schema'],
    ['Labeling workflows', 'Labeling workflows route examples to people and check their agreement.', 'agreement'],
    ['Data lineage', 'Lineage records where each dataset came from and what used it.', 'dataset'],
  ] },
  { path: 'MLOps/Training', pages: [
    ['Experiment tracking', 'Tracking records parameters, code and results of every run.', 'parameters'],
    ['Hyperparameter search', 'A search tries many settings and keeps the best by a validation score.', 'validation'],
    ['Distributed training', 'Training is split over many accelerators by data or by model parts.', 'accelerators'],
    ['Reproducible environments', 'Pinned images and seeds make a run give the same model again.', 'seeds'],
  ] },
  { path: 'MLOps/Serving', pages: [
    ['Model registries', 'A registry keeps model versions with their stage and metadata.', 'stage'],
    ['Batch and online inference', 'Batch inference scores many rows at once; online inference answers one request fast.', 'fast'],
    ['Canary rollouts for models', 'A canary sends a little traffic to a new model before the rest.', 'canary'],
    ['Model packaging', 'A model is packaged with its runtime so it serves the same everywhere.', 'runtime'],
  ] },
  { path: 'MLOps/Monitoring', pages: [
    ['Data drift', 'Drift is a change in the inputs compared with the training data.', 'inputs'],
    ['Prediction quality', 'Quality is measured when true labels arrive after the predictions.', 'labels'],
    ['Feedback loops', 'Feedback from users becomes new training data.', 'users'],
    ['Retraining triggers', 'A trigger starts retraining when quality or drift crosses a threshold.', 'threshold'],
  ] },
  { path: 'MLOps/Feature Stores', pages: [
    ['Offline and online stores', 'The offline store serves training; the online store serves low-latency lookups.', 'lookups'],
    ['Point-in-time joins', 'Point-in-time joins use only feature values known at the label time.', 'known'],
    ['Feature definitions', 'A feature is defined once and computed the same for training and serving.', 'once'],
    ['Feature freshness', 'Freshness is how old a served feature value may be.', 'old'],
  ] },
  { path: 'LLMOps/RAG', pages: [
    ['Retrieval-augmented generation', 'Retrieved passages are put into the prompt so answers rest on sources.', 'sources'],
    ['Chunking strategies', 'Documents are cut into chunks small enough to retrieve precisely.', 'chunks'],
    ['Vector search', 'Vector search finds passages whose embeddings are nearest to the query.', 'nearest'],
    ['Reranking', 'A reranker orders the retrieved passages by relevance before prompting.', 'relevance'],
  ] },
  { path: 'LLMOps/Prompting', pages: [
    ['System prompts', 'A system prompt sets the role and rules the model follows.', 'rules'],
    ['Few-shot examples', 'Examples in the prompt show the model the wanted form of answer.', 'form'],
    ['Structured output', 'Asking for a schema makes answers machine-readable.', 'schema'],
    ['Prompt versioning', 'Prompts are versioned like code so changes can be compared.', 'compared'],
  ] },
  { path: 'LLMOps/Evaluation', pages: [
    ['Evaluation datasets', 'A fixed set of questions with expected answers measures each change.', 'expected'],
    ['Model-graded evaluation', 'A second model grades answers against a rubric.', 'rubric'],
    ['Hallucination checks', 'Checks compare claims in an answer with the given sources.', 'claims'],
    ['Regression suites', 'A regression suite catches answers that got worse after a change.', 'worse'],
  ] },
  { path: 'LLMOps/Fine-tuning', pages: [
    ['When to fine-tune', 'Fine-tuning helps with form and style; retrieval helps with fresh facts.', 'style'],
    ['Parameter-efficient tuning', 'Adapters train a few added weights instead of the whole model.', 'weights'],
    ['Training data curation', 'A small set of clean examples beats a large noisy one.', 'clean'],
    ['Serving tuned models', 'Tuned adapters can share one base model when served.', 'base'],
  ] },
  { path: 'CICD/Pipelines', pages: [
    ['Pipeline stages', 'A pipeline runs build, test and deploy stages in order.', 'order'],
    ['Caching builds', 'Caches keep unchanged steps from running again.', 'unchanged'],
    ['Pipeline as code', 'The pipeline is a file in the repository, reviewed like code.', 'reviewed'],
    ['Parallel jobs', 'Independent jobs run side by side to shorten the pipeline.', 'shorten'],
  ] },
  { path: 'CICD/Testing', pages: [
    ['The test pyramid', 'Many fast unit tests, fewer integration tests and few end-to-end tests.', 'unit'],
    ['Flaky tests', 'A flaky test passes and fails without a change and erodes trust.', 'trust'],
    ['Contract testing', 'Contract tests check that a provider still meets what its consumers expect.', 'consumers'],
    ['Test environments', 'Short-lived environments per change keep tests from sharing state.', 'sharing'],
  ] },
  { path: 'CICD/Releases', pages: [
    ['Blue-green deployments', 'Two identical environments let traffic switch at once and back.', 'switch'],
    ['Feature flags', 'Flags turn features on for some users without a new deployment.', 'deployment'],
    ['Semantic versioning', 'Major, minor and patch numbers tell what kind of change a release holds.', 'patch'],
    ['Rollbacks', 'A rollback returns to the last good release quickly.', 'quickly'],
  ] },
  { path: 'CICD/Artifacts', pages: [
    ['Artifact repositories', 'Built artifacts are stored once and promoted between environments.', 'promoted'],
    ['Container image tags', 'Immutable tags or digests name exactly one image.', 'digests'],
    ['Software bills of materials', 'A bill of materials lists every component inside an artifact.', 'component'],
    ['Signing artifacts', 'Signatures prove an artifact came from the pipeline unchanged.', 'pipeline'],
  ] },
];

/** The filed conversations, with their import days (the pages of a conversation's chapters cite it). */
export const DEMO_SOURCES: readonly (readonly [title: string, day: string, summary: string])[] = [
  ['Cloud architecture fundamentals', '2026-02-10', 'Pillars, regions and scaling of cloud workloads.'],
  ['Networking in the cloud', '2026-02-21', 'Private networks, load balancing and routing.'],
  ['Storage options compared', '2026-03-02', 'Objects, blocks, classes and snapshots.'],
  ['Cloud security basics', '2026-03-12', 'Identities, encryption and secrets.'],
  ['Keeping the cloud bill down', '2026-03-20', 'Reserved and spot capacity, tags and rightsizing.'],
  ['Kubernetes from the ground up', '2026-03-29', 'Pods, services, configuration and autoscaling.'],
  ['Observability and reliability', '2026-04-07', 'Signals, objectives and alerts.'],
  ['Infrastructure as code and meshes', '2026-04-16', 'Declarative infrastructure, policies and service meshes.'],
  ['Data for machine learning', '2026-04-25', 'Versioning, validation, labeling and lineage.'],
  ['Training models at scale', '2026-05-04', 'Tracking, search and distributed training.'],
  ['Serving and monitoring models', '2026-05-13', 'Registries, inference, drift and retraining.'],
  ['Feature stores explained', '2026-05-21', 'Offline and online stores and point-in-time joins.'],
  ['Building with large language models', '2026-05-30', 'Retrieval, prompting and evaluation.'],
  ['Fine-tuning in practice', '2026-06-05', 'When and how to tune a model.'],
  ['Continuous delivery end to end', '2026-06-12', 'Pipelines, testing, releases and artifacts.'],
];

/** The source of each chapter, by the chapter's position. */
export const CHAPTER_SOURCE: readonly number[] = [0, 1, 2, 3, 4, 5, 6, 7, 7, 8, 9, 10, 10, 11, 12, 12, 12, 13, 14, 14, 14, 14];
